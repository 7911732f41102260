# windows.cmake - the Windows console host and program, and GoogleTest built for Windows.

file(GLOB WIN32_SOURCES CONFIGURE_DEPENDS platform/win32/*.cpp)
list(FILTER WIN32_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(subjsort_win32 STATIC ${WIN32_SOURCES})
target_link_libraries(subjsort_win32 PUBLIC subjsort_hosted)

add_executable(subjsort platform/win32/main.cpp)
target_link_libraries(subjsort PRIVATE subjsort_win32)
install(TARGETS subjsort RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
set(HOST_LIBRARY subjsort_win32)

# Tests of the Windows host's own parts, run under Wine.
set(WINDOWS_HOST_TESTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/host_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/console_host_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/tests/contract/win32_host.cpp)

# GoogleTest from the source that Debian ships, built with this toolchain.
set(SUBJSORT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source, built for Windows")
if((NOT DEFINED BUILD_TESTING OR BUILD_TESTING) AND NOT TARGET GTest::gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SUBJSORT_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)
  # Its own code, compiled without this project's warnings.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS "")
endif()

# A release archive: the program and its README in one ZIP.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "subjsort-${PROJECT_VERSION}-windows-x86_64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

