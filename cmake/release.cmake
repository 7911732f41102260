# release.cmake - the release's facts taken from one place each: the version
# from project(), the date from CHANGELOG.md (whose newest entry must be that
# version), the copyright line from LICENSE, and the text files for DOS and
# Windows users, made with CR LF.

file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md SUBJSORT_RELEASES REGEX "^## ")
list(GET SUBJSORT_RELEASES 0 newest)
if(NOT newest MATCHES "^## ([0-9.]+) - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG.md: the newest entry's heading is not '## VERSION - YYYY-MM-DD': ${newest}")
endif()
if(NOT CMAKE_MATCH_1 VERSION_EQUAL PROJECT_VERSION)
  message(FATAL_ERROR "CHANGELOG.md's newest entry is ${CMAKE_MATCH_1}, the project's version ${PROJECT_VERSION}")
endif()
set(SUBJSORT_RELEASE_DATE "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)

# The copyright line, as LICENSE states it (the Windows program's version resource).
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE SUBJSORT_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT SUBJSORT_COPYRIGHT)
  message(FATAL_ERROR "LICENSE: no line starting 'Copyright '")
endif()

# The files that DOS and Windows users read, in build/dist/: the template's
# @VARIABLES@ filled in and every line ended by CR LF.
function(subjsort_dos_text input output)
  configure_file(${input} ${output} @ONLY NEWLINE_STYLE CRLF)
endfunction()

set(SUBJSORT_DIST_DIR ${PROJECT_BINARY_DIR}/dist)
subjsort_dos_text(${PROJECT_SOURCE_DIR}/LICENSE ${SUBJSORT_DIST_DIR}/LICENSE.TXT)

# A SHA-256 checksum file beside every package CPack writes (NAME.sha256).
set(CPACK_PACKAGE_CHECKSUM SHA256)
