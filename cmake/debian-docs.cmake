# debian-docs.cmake - run by CPack on the Debian package's files before it
# packs them: the documentation compressed as Debian's packaging tools do it,
# with gzip -9n (no name, no time stamp): in /usr/share/doc/PACKAGE every
# file of more than 4 KB and every changelog, but the copyright file and
# what is compressed already.
find_program(SUBJSORT_GZIP gzip REQUIRED)
set(docs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_SUBJSORT_DOCDIR})
if(NOT IS_DIRECTORY ${docs})
  message(FATAL_ERROR "debian-docs: the package has no ${docs}")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false ${docs}/*)
foreach(file IN LISTS files)
  get_filename_component(name ${file} NAME)
  file(SIZE ${file} size)
  if(name STREQUAL "copyright" OR name MATCHES "[.]gz$" OR IS_SYMLINK ${file})
    continue()
  endif()
  if(size GREATER 4096 OR name MATCHES "^(changelog|NEWS)")
    execute_process(COMMAND ${SUBJSORT_GZIP} -9n ${file} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "debian-docs: gzip -9n ${file} failed")
    endif()
  endif()
endforeach()
