// main.cpp - builds the Windows platform and runs the program on it.
#include "platform/win32/Machine.h"
#include "sorter/Program.h"

int main() {
    subjsort::WindowsPlatform platform;
    int status = subjsort::RunProgram(platform);
    platform.Finish();
    return status;
}
