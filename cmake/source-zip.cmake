# source-zip.cmake - the source tree in one ZIP (cmake -DSOURCE=dir -DOUTPUT=file -P),
# without the version control's files and the build directories.
cmake_minimum_required(VERSION 3.25)   # links to folders are not followed
# Only the top level's entries are looked at for the build directories, so
# that none of them (a Wine prefix links to the whole file system) is walked.
file(GLOB entries RELATIVE ${SOURCE} LIST_DIRECTORIES true ${SOURCE}/* ${SOURCE}/.*)
list(FILTER entries EXCLUDE REGEX "^(\\.git|build[^/]*|\\.cache|compile_commands\\.json|\\.|\\.\\.)$")
set(files "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY ${SOURCE}/${entry} AND NOT IS_SYMLINK ${SOURCE}/${entry})
    file(GLOB_RECURSE inside RELATIVE ${SOURCE} ${SOURCE}/${entry}/*)
    list(APPEND files ${inside})
  else()
    list(APPEND files ${entry})
  endif()
endforeach()
list(SORT files)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.new --format=zip -- ${files}
                WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "source-zip: cannot write ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
