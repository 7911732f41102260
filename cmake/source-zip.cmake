# source-zip.cmake - the source tree in one ZIP (cmake -DSOURCE=dir -DOUTPUT=file -P),
# without the version control's files and the build directories.
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
list(FILTER files EXCLUDE REGEX "^(\\.git|build[^/]*|\\.cache)(/|$)")
list(FILTER files EXCLUDE REGEX "(^|/)compile_commands\\.json$")
list(SORT files)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.new --format=zip -- ${files}
                WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "source-zip: cannot write ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
