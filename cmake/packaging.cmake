# packaging.cmake - what CPack packs: a .deb and a binary archive on Linux, a ZIP
# on Windows, and the source archive.

# Packages, from a configured build directory: `cpack -G DEB` or `cpack -G TGZ`
# for the program, `cpack --config CPackSourceConfig.cmake` for the sources.
set(SUBJSORT_PACKAGE_MAINTAINER "subjsort maintainers <maintainers@subjsort.invalid>"
    CACHE STRING "Name and address for the Maintainer field of the Debian package")
set(CPACK_PACKAGE_VENDOR "subjsort maintainers")
set(CPACK_PACKAGE_CONTACT "${SUBJSORT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION [[
subjsort reads SUBJ.TXT in the current directory, sorts its CR LF lines in
descending order of their first 32 bytes (unsigned byte values, no case
folding) with a halving-increment Shell sort, and writes them to SUBJ.WRK.
It draws its messages in colour on the terminal; without one, refusals and
errors go to standard error. Its exit status is always 0.]])
if(WIN32)
  # A release archive: the program and its README in one ZIP.
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "subjsort-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "/build[^/]*/" "/\\.cache/" "/compile_commands\\.json$")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
