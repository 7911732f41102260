# windows-tests.cmake - tests of the Windows program under Wine, built and run on Linux.
#
# SUBJSORT_WINDOWS_PROGRAM names a subjsort.exe built with the `windows`
# preset; it runs under Wine in tmux and, headless, beside this build's
# Linux program on the same inputs.
set(SUBJSORT_WINE_PREFIX "" CACHE PATH "The Wine prefix to run the Windows program in (default: beside it)")
get_filename_component(windows_build ${SUBJSORT_WINDOWS_PROGRAM} DIRECTORY)
if(NOT SUBJSORT_WINE_PREFIX)
  set(SUBJSORT_WINE_PREFIX ${windows_build}/wine-prefix)
endif()
add_executable(subjsort_windows_tests tests/windows/console_e2e_test.cpp tests/windows/same_results_test.cpp)
target_link_libraries(subjsort_windows_tests PRIVATE GTest::gtest GTest::gtest_main)
target_include_directories(subjsort_windows_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(subjsort_windows_tests PRIVATE
  SUBJSORT_WINDOWS_PROGRAM="${SUBJSORT_WINDOWS_PROGRAM}"
  SUBJSORT_WINDOWS_TESTS="${windows_build}/subjsort_tests.exe"
  SUBJSORT_LINUX_PROGRAM="$<TARGET_FILE:subjsort>"
  SUBJSORT_WINE_RUN="${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine-run"
  SUBJSORT_WINE_PREFIX="${SUBJSORT_WINE_PREFIX}"
  SUBJSORT_VERSION="${PROJECT_VERSION}")
add_dependencies(subjsort_windows_tests subjsort)
gtest_discover_tests(subjsort_windows_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS windows TIMEOUT 300)
