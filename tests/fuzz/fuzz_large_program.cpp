// fuzz_large_program.cpp - the whole-program fuzzer on large generated files: tens of thousands of short lines.
#define SUBJSORT_FUZZ_LARGE 1
#include "fuzz_program.cpp"
