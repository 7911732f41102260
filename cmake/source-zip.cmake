# source-zip.cmake - the source archive as one ZIP (cmake -DSOURCE=dir -DOUTPUT=file -P):
# the files cmake/source-files.cmake lists, and their MANIFEST.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/source-files.cmake)
set(stage ${OUTPUT}.tree)
subjsort_stage_sources(${SOURCE} ${stage})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT}.new --format=zip -- ${SUBJSORT_STAGED_FILES}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE failed)
file(REMOVE_RECURSE ${stage})
if(failed)
  message(FATAL_ERROR "source-zip: cannot write ${OUTPUT}")
endif()
file(RENAME ${OUTPUT}.new ${OUTPUT})
