// ErrorTrap.h - run-time errors, the program's error trap and the fatal report.
#pragma once

#include <cstdint>

namespace subjsort {

// State of the error machinery, readable by tests.
std::int16_t ErrorNumber();
std::int32_t ErrorLocation();
bool HandlerActive();
bool TrapArmed();

// Puts the error machinery in its start-up form: disarmed, no error recorded.
void ResetErrorTrap();

void ArmErrorTrap();
// Inside the trap (HandlerActive set): the fatal report; otherwise disarms.
void DisarmErrorTrap();

// Records a run-time error raised by the operation at `location` and leaves
// the current pass for the trap, or for the fatal report. Never returns.
[[noreturn]] void RaiseError(int number, std::uint16_t location);

// Writes "Error n at pgm-ctr: loc" in light grey and ends the program.
[[noreturn]] void FatalReport();

// True once RaiseError has handed an error to the trap and the trap has not
// run yet; RunProgram uses it to run the trap on a fresh stack.
bool TrapPending();
// The trap's steps; ends in the fatal report.
[[noreturn]] void RunErrorTrap();

// Temporary strings of the statement now running (copies of the program's
// texts). RaiseError releases them; a statement releases them when done.
void KeepTemporary(std::uint16_t reference);
void ReleaseTemporaries();

}  // namespace subjsort
