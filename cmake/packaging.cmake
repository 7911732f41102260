# packaging.cmake - what CPack packs: a .deb and a binary archive on Linux, a ZIP
# on Windows, a FreeDOS package for DOS, and the source archive; each with a
# SHA-256 checksum file beside it (cmake/release.cmake).

# Packages, from a configured build directory: `cpack` (on Linux `cpack -G DEB`
# or `cpack -G TGZ`) for the program, `cpack --config CPackSourceConfig.cmake`
# for the sources.
set(SUBJSORT_PACKAGE_MAINTAINER "subjsort maintainers <maintainers@subjsort.invalid>"
    CACHE STRING "Name and address for the Maintainer field of the Debian package")
set(CPACK_PACKAGE_VENDOR "the subjsort authors")
set(CPACK_PACKAGE_CONTACT "${SUBJSORT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DESCRIPTION [[
subjsort reads SUBJ.TXT in the current directory, sorts its CR LF lines in
descending order of their first 32 bytes (unsigned byte values, no case
folding) with a halving-increment Shell sort, and writes them to SUBJ.WRK.
It draws its messages in colour on the terminal; without one, refusals and
errors go to standard error. Its exit status is always 0.
.
subjsort-file sorts a Unix text file or standard input the same way, with
the program run inside it, into a file (replaced whole) or standard output,
and tells a failure by its exit status.]])

if(SUBJSORT_DOS)
  # A FreeDOS package: APPINFO\, BIN\, DOC\SUBJSORT\ and SOURCE\SUBJSORT\,
  # names in 8.3 form, text files with CR LF.
  subjsort_dos_text(${PROJECT_SOURCE_DIR}/packaging/dos/README.TXT ${SUBJSORT_DIST_DIR}/README.TXT)
  subjsort_dos_text(${PROJECT_SOURCE_DIR}/packaging/dos/SUBJSORT.LSM ${SUBJSORT_DIST_DIR}/SUBJSORT.LSM)
  subjsort_dos_text(${PROJECT_SOURCE_DIR}/packaging/dos/HDPMI16.TXT ${SUBJSORT_DIST_DIR}/HDPMI16.TXT)
  add_custom_target(dos_sources ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DOUTPUT=${SUBJSORT_DIST_DIR}/SOURCES.ZIP
            -P ${PROJECT_SOURCE_DIR}/cmake/source-zip.cmake
    COMMENT "SOURCES.ZIP")
  install(PROGRAMS ${PROJECT_BINARY_DIR}/SUBJSORT.COM DESTINATION BIN)
  # The DPMI host the program starts under a memory manager (SUBJSORT_HDPMI16),
  # with its origin and terms.
  install(PROGRAMS ${SUBJSORT_HDPMI16} DESTINATION BIN RENAME HDPMI16.EXE)
  install(FILES ${SUBJSORT_DIST_DIR}/SUBJSORT.LSM DESTINATION APPINFO)
  install(FILES ${SUBJSORT_DIST_DIR}/README.TXT ${SUBJSORT_DIST_DIR}/LICENSE.TXT ${SUBJSORT_DIST_DIR}/HDPMI16.TXT
          DESTINATION DOC/SUBJSORT)
  install(FILES ${SUBJSORT_DIST_DIR}/SOURCES.ZIP DESTINATION SOURCE/SUBJSORT)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME subjsort)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_SOURCE_GENERATOR "")
elseif(WIN32)
  # A release archive: the program, README.TXT and LICENSE.TXT in one ZIP.
  subjsort_dos_text(${PROJECT_SOURCE_DIR}/packaging/windows/README.TXT ${SUBJSORT_DIST_DIR}/README.TXT)
  install(FILES ${SUBJSORT_DIST_DIR}/README.TXT ${SUBJSORT_DIST_DIR}/LICENSE.TXT DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "subjsort-${PROJECT_VERSION}-windows-x86_64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # Debian's documentation files: the machine-readable copyright, and the
  # changelog in Debian's form (this is a native package), made from CHANGELOG.md.
  # The Debian package has them and the README compressed as Debian does it
  # (cmake/debian-docs.cmake, run by CPack on the package's files).
  include(${PROJECT_SOURCE_DIR}/cmake/debian-changelog.cmake)
  subjsort_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${SUBJSORT_DIST_DIR}/changelog
                            "${SUBJSORT_PACKAGE_MAINTAINER}")
  install(FILES ${SUBJSORT_DIST_DIR}/changelog ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          ${PROJECT_SOURCE_DIR}/CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The binary archive has the licence as LICENSE too; Debian's copyright
  # file is the only one a Debian package should carry (cmake/cpack-options.cmake).
  file(COPY ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${SUBJSORT_DIST_DIR}/archive-only)
  set(SUBJSORT_ARCHIVE_ONLY ${SUBJSORT_DIST_DIR}/archive-only)
  set(SUBJSORT_ARCHIVE_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_SOURCE_GENERATOR TGZ)
endif()
# The source archive packs a folder that cmake/source-files.cmake fills at
# packing time with the tracked files (cmake/cpack-options.cmake.in); nothing
# in it is to be left out.
set(SUBJSORT_SOURCE_STAGE ${PROJECT_BINARY_DIR}/source-archive)
set(CPACK_SOURCE_INSTALLED_DIRECTORIES "${SUBJSORT_SOURCE_STAGE};/")
set(CPACK_SOURCE_IGNORE_FILES "^$")
configure_file(${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake.in ${PROJECT_BINARY_DIR}/CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
