# dos-toolchain.cmake - builds the program as a 16-bit real-mode MS-DOS .COM with clang, ld.lld and nasm.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_ASM_NASM_COMPILER nasm)
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)
# No C++ run-time to link a test program against: compiler checks build a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Compiled as hosted code so that the compiler inlines small memcpy and
# memset calls (freestanding code calls them all); nothing of a hosted
# library is linked (-nostdlib), so a call into one fails the link.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector -freg-struct-return")
set(SUBJSORT_DOS ON CACHE BOOL "Build the MS-DOS program" FORCE)
set(BUILD_TESTING OFF CACHE BOOL "" FORCE)
