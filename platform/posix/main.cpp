// main.cpp - builds the host platform and runs the program on it.
#include "platform/hosted/CommandLine.h"
#include "platform/posix/Machine.h"
#include "sorter/Program.h"

int main(int argc, char* argv[]) {
    int answered = 0;
    if (subjsort::AnswerCommandLine(argc, argv, &answered)) return answered;
    subjsort::PosixPlatform platform;
    int status = subjsort::RunProgram(platform);
    platform.Finish();
    return status;
}
