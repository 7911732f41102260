# source-files.cmake - the files of a source archive, and a copy of them
# with their list beside them.
#
# In a git checkout the files are git's tracked files, as the working tree
# holds them, less those whose export-ignore attribute is set (.gitattributes:
# the test kit's third-party binaries); anything untracked stays out. An
# unpacked source archive has no git: there the list is the archive's own
# MANIFEST, written into every archive made here, so an archive made again
# from it holds the same files.

# Sets `out_var` to the paths, relative to `source` and sorted, of the files
# an archive of `source` holds (MANIFEST among them).
function(subjsort_source_files source out_var)
  if(EXISTS ${source}/.git)
    find_program(SUBJSORT_GIT git)
    if(NOT SUBJSORT_GIT)
      message(FATAL_ERROR "source archive: ${source} is a git checkout, and git is not installed")
    endif()
    execute_process(COMMAND ${SUBJSORT_GIT} -c core.quotepath=off ls-files -- . ":(exclude,attr:export-ignore)"
                    WORKING_DIRECTORY ${source} OUTPUT_VARIABLE listed RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "source archive: git ls-files failed in ${source}")
    endif()
    string(REGEX REPLACE "\n$" "" listed "${listed}")
    string(REPLACE "\n" ";" listed "${listed}")
    set(files MANIFEST)
    foreach(file IN LISTS listed)
      # A tracked file deleted in the working tree is not in it.
      if(EXISTS ${source}/${file})
        list(APPEND files ${file})
      endif()
    endforeach()
  elseif(EXISTS ${source}/MANIFEST)
    file(STRINGS ${source}/MANIFEST files)
  else()
    message(FATAL_ERROR "source archive: ${source} is neither a git checkout nor an unpacked source archive (no MANIFEST)")
  endif()
  list(SORT files)
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# Copies the files of `source` into `stage` (emptied first) and writes their
# list there as MANIFEST, one path a line.
function(subjsort_stage_sources source stage)
  subjsort_source_files(${source} files)
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  foreach(file IN LISTS files)
    if(NOT file STREQUAL "MANIFEST")
      # With its permissions and time stamp.
      get_filename_component(folder ${stage}/${file} DIRECTORY)
      file(COPY ${source}/${file} DESTINATION ${folder})
    endif()
  endforeach()
  list(JOIN files "\n" manifest)
  file(WRITE ${stage}/MANIFEST "${manifest}\n")
  set(SUBJSORT_STAGED_FILES ${files} PARENT_SCOPE)
endfunction()
