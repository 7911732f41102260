// RunTime.h - the run-time's error and exit machinery: raising errors, the trap's door, the end of the program.
//
// The run-time owns the one way out of a running statement. The program
// hangs its own parts on it with InstallProgram: the trap that tells the
// user of an error, the fatal report, and its steps at the end.
#pragma once

#include <cstdint>

#include "services/runtime/ErrorNumbers.h"

namespace subjsort {

// The location of an operation that names none (it cannot fail here, or
// its caller knows no location).
inline constexpr std::uint16_t kNoLocation = 0;

struct ProgramHandlers {
    // The trap's steps, run on a fresh stack after an error has left a
    // pass. The fatal report follows if it returns.
    void (*trap)();
    // Writes the fatal report of ErrorNumber and ErrorLocation; the
    // run-time then ends the program.
    void (*report)();
    // The program's steps at its end, before it leaves for the system.
    void (*end)();
};

// Puts the machinery in its start-up form: nothing installed, disarmed, no
// error recorded, no temporaries.
void ResetErrorTrap();
// Hangs the program's handlers on the run-time; a null member does nothing.
void InstallProgram(const ProgramHandlers& handlers);

// State of the error machinery, readable by tests.
std::int16_t ErrorNumber();
std::int32_t ErrorLocation();
bool HandlerActive();
bool TrapArmed();
// True once RaiseError has handed an error to the trap and the trap has not
// run yet.
bool TrapPending();

void ArmErrorTrap();
// Inside the trap (HandlerActive set): the fatal report; otherwise disarms.
void DisarmErrorTrap();

// Records a run-time error raised by the operation at `location` and leaves
// the current pass for the trap, or for the fatal report. Never returns.
[[noreturn]] void RaiseError(int number, std::uint16_t location);

// The installed report, then the end of the program.
[[noreturn]] void FatalReport();

// Runs the installed end steps and leaves for the system (status 0).
[[noreturn]] void EndProgram();

// Runs `body` inside the host's guard. A run-time error that leaves it for
// the trap has the installed trap run next, on a fresh stack; returns when
// the program has ended.
void RunGuardedProgram(void (*body)());

// Temporary strings of the statement now running (copies of the program's
// texts). RaiseError releases them; a statement releases them when done.
void KeepTemporary(std::uint16_t reference);
void ReleaseTemporaries();
// How a temporary is released: the string space hangs its release here as
// it starts, so that the run-time, below it, needs nothing of it. Until
// then a temporary is only forgotten.
void SetTemporaryRelease(void (*release)(std::uint16_t reference));

}  // namespace subjsort
