// ErrorTrap.cpp - run-time errors, the program's error trap and the fatal report.
#include "sorter/ErrorTrap.h"

#include "services/Host.h"
#include "services/console/Console.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"
#include "sorter/Program.h"
#include "sorter/Texts.h"

namespace subjsort {

namespace {

std::int16_t errorNumber = 0;
std::int32_t errorLocation = 0;
bool handlerActive = false;
bool armed = false;
bool trapPending = false;

// A statement makes at most two temporaries (a text copy and a join).
constexpr int kMaxTemporaries = 4;
StringRef temporaries[kMaxTemporaries];
int temporaryCount = 0;

void WriteText(const Text& text) {
    WriteRaw(reinterpret_cast<const std::uint8_t*>(text.bytes), text.length);
}

void WriteSigned(std::int32_t value) {
    std::uint8_t digits[12];
    WriteRaw(digits, FormatSigned(value, digits));
}

}  // namespace

std::int16_t ErrorNumber() { return errorNumber; }
std::int32_t ErrorLocation() { return errorLocation; }
bool HandlerActive() { return handlerActive; }
bool TrapArmed() { return armed; }
bool TrapPending() { return trapPending; }

void ResetErrorTrap() {
    errorNumber = 0;
    errorLocation = 0;
    handlerActive = false;
    armed = false;
    trapPending = false;
    temporaryCount = 0;
}

void ArmErrorTrap() {
    armed = true;
    errorNumber = 0;
}

void DisarmErrorTrap() {
    if (handlerActive) FatalReport();
    armed = false;
    errorNumber = 0;
}

void KeepTemporary(std::uint16_t reference) {
    if (reference != 0 && temporaryCount < kMaxTemporaries) temporaries[temporaryCount++] = reference;
}

void ReleaseTemporaries() {
    while (temporaryCount > 0) ReleaseString(temporaries[--temporaryCount]);
}

void RaiseError(int number, std::uint16_t location) {
    if (number == 0) number = 5;
    errorNumber = static_cast<std::int16_t>(number);
    errorLocation = location;
    if (errorNumber >= 241) FatalReport();
    if (handlerActive) FatalReport();
    handlerActive = true;
    if (!armed) FatalReport();
    ReleaseTemporaries();
    // Abandon the interrupted pass; RunProgram enters the trap.
    trapPending = true;
    Host().LeaveGuarded();
    __builtin_unreachable();
}

void RunErrorTrap() {
    trapPending = false;
    PrintText(TemporaryText(text::CausedAnError, location::CopyTrapMessage));
    ReleaseTemporaries();
    PrintNumber(errorNumber);
    PrintText(TemporaryText(text::Exclamation, location::CopyExclamation));
    ReleaseTemporaries();
    PrintLineEnd();
    PrintText(TemporaryText(text::PressAnyKey, location::CopyPressAnyKey));
    ReleaseTemporaries();
    PrintLineEnd();
    WaitForKey();
    DisarmErrorTrap();   // HandlerActive is set: the fatal report
    FatalReport();
}

void FatalReport() {
    RestoreConsoleDisplay();
    ResetConsoleForFatalReport();   // the whole screen as window, light grey on black
    WaitForTone();
    PrintLineEnd();
    WriteText(MakeText("Error"));
    WriteSigned(errorNumber);
    if (errorLocation != 0) {
        WriteText(MakeText(" at pgm-ctr:"));
        WriteSigned(errorLocation);
    }
    handlerActive = false;
    EndProgram();
}

}  // namespace subjsort
