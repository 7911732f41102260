// main.cpp - builds the host platform and runs the program on it.
#include "platform/posix/Machine.h"
#include "sorter/Program.h"

int main() {
    subjsort::HostPlatform platform;
    int status = subjsort::RunProgram(platform);
    platform.Finish();
    return status;
}
