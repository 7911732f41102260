// Program.cpp - the driver: the program's steps from its first statement to its end.
#include "sorter/Program.h"

#include "services/Host.h"
#include "services/console/Console.h"
#include "services/files/Channels.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringOps.h"
#include "services/strings/StringSpace.h"
#include "sorter/ErrorTrap.h"
#include "sorter/Locations.h"
#include "sorter/Passes.h"
#include "sorter/Texts.h"
#include "sorter/Variables.h"

namespace subjsort {

namespace {

void RefuseStart(const Text& text) { Host().WriteStandardOutput(text.bytes, text.length); }

// Start-up checks, in order; false after writing the refusal of the first
// that fails. The processor check has no meaning on the hosts we build for.
bool StartUp() {
    if (Host().DosVersion() < 0x0200) {
        RefuseStart(MakeText("No DOS 2.0+"));
        return false;
    }
    if (!StartStringSpace()) {
        RefuseStart(MakeText("Program too big"));
        return false;
    }
    StartConsole();
    return true;
}

void Driver() {
    if (Host().BreakPending()) ActOnBreak();
    ArmErrorTrap();
    AssignFresh(InputName, CopyText(text::Subj, location::CopySubj));
    ClearScreen();
    SetColour(15, 1, kLeftOut, location::SetBannerColour);
    PrintText(TemporaryText(text::Banner, location::CopyBanner));
    ReleaseTemporaries();
    PrintLineEnd();

    // Extension rule: a name without a dot gets ".TXT".
    std::int16_t dot = SubstringPosition(1, InputName, TemporaryText(text::Dot, location::CopyDot),
                                         location::None);
    ReleaseTemporaries();
    if (dot == 0) {
        StringRef extension = TemporaryText(text::TxtExtension, location::CopyTxt);
        AssignFresh(InputName, Concatenate(InputName, extension, location::ConcatenateTxt));
        ReleaseTemporaries();
    }
    AssignFresh(OutputName, CopyText(text::WorkName, location::CopyWorkName));
    AssignFresh(SortMode, CopyText(text::SortModeA, location::CopySortMode));

    CountLines();
    LoadLineTable();
    SortLineTable();
    WriteWorkFile();
}

// The program's end: the tone finished, every channel closed, the display
// restored.
void EndSteps() {
    FinishTone();
    CloseAllAtEnd();
    RestoreConsoleDisplay();
}

}  // namespace

void InstallProgramHandlers() { InstallProgram(ProgramHandlers{&RunErrorTrap, &WriteFatalReport, &EndSteps}); }

int RunProgram(Platform& platform) {
    SetHost(platform);
    ResetErrorTrap();
    InstallProgramHandlers();
    ResetVariables();
    ResetChannels();
    if (!StartUp()) return 0;
    RunGuardedProgram(&Driver);
    return 0;
}

}  // namespace subjsort
