// main.cpp - builds the Windows platform and runs the program on it.
#include "platform/hosted/CommandLine.h"
#include "platform/win32/Machine.h"
#include "sorter/Program.h"

int main(int argc, char* argv[]) {
    int answered = 0;
    if (subjsort::AnswerSlashQuestion(argc, argv, &answered)) return answered;
    if (subjsort::AnswerCommandLine(argc, argv, &answered)) return answered;
    subjsort::WindowsPlatform platform;
    int status = subjsort::RunProgram(platform);
    platform.Finish();
    return status;
}
