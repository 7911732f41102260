// ErrorTrap.cpp - the program's error trap and its fatal report.
#include "sorter/ErrorTrap.h"

#include "services/console/Console.h"
#include "services/runtime/RunTime.h"
#include "sorter/Locations.h"
#include "sorter/Texts.h"

namespace subjsort {

namespace {

void WriteText(const Text& text) {
    WriteRaw(reinterpret_cast<const std::uint8_t*>(text.bytes), text.length);
}

void WriteSigned(std::int32_t value) {
    std::uint8_t digits[12];
    WriteRaw(digits, FormatSigned(value, digits));
}

}  // namespace

void RunErrorTrap() {
    PrintText(TemporaryText(text::CausedAnError, location::CopyTrapMessage));
    ReleaseTemporaries();
    PrintNumber(ErrorNumber());
    PrintText(TemporaryText(text::Exclamation, location::CopyExclamation));
    ReleaseTemporaries();
    PrintLineEnd();
    PrintText(TemporaryText(text::PressAnyKey, location::CopyPressAnyKey));
    ReleaseTemporaries();
    PrintLineEnd();
    WaitForKey();
    DisarmErrorTrap();   // HandlerActive is set: the fatal report
}

void WriteFatalReport() {
    RestoreConsoleDisplay();
    ResetConsoleForFatalReport();   // the whole screen as window, light grey on black
    WaitForTone();
    PrintLineEnd();
    WriteText(MakeText("Error"));
    WriteSigned(ErrorNumber());
    if (ErrorLocation() != 0) {
        WriteText(MakeText(" at pgm-ctr:"));
        WriteSigned(ErrorLocation());
    }
}

}  // namespace subjsort
