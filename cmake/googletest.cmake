# googletest.cmake - finds GoogleTest (or, for the Windows build and the 32-bit
# portable build, builds it from the source Debian ships) and sets
# SUBJSORT_TESTS when the tests can be built.
#
# -DBUILD_TESTING=OFF leaves the tests out, and SUBJSORT_TESTS_REQUIRED (the CI
# presets) makes a missing GoogleTest an error.
option(SUBJSORT_TESTS_REQUIRED "Fail the configure when GoogleTest is missing" OFF)
include(CTest)

# The 32-bit build (the i386 preset) builds it too: Debian ships its
# libraries for the machine's own architecture only.
if(BUILD_TESTING AND (WIN32 OR SUBJSORT_PORTABLE_ONLY))
  set(SUBJSORT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for Windows and the 32-bit build")
  if(NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(${SUBJSORT_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Its own code, compiled without this project's warnings.
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
  endif()
endif()

if(BUILD_TESTING)
  if(TARGET GTest::gtest)
    set(GTest_FOUND TRUE)   # built from source for a cross build
  elseif(SUBJSORT_TESTS_REQUIRED)
    find_package(GTest REQUIRED)
  else()
    find_package(GTest QUIET)
  endif()
endif()

set(SUBJSORT_TESTS OFF)
if(NOT BUILD_TESTING)
  message(STATUS "Tests: not built (BUILD_TESTING is OFF)")
elseif(NOT GTest_FOUND)
  message(STATUS "Tests: not built, GoogleTest was not found (Debian package: libgtest-dev)")
else()
  message(STATUS "Tests: built with GoogleTest ${GTest_VERSION}; -DBUILD_TESTING=OFF leaves them out")
  include(GoogleTest)
  set(SUBJSORT_TESTS ON)
endif()
