// RunTime.cpp - the run-time's error and exit machinery: raising errors, the trap's door, the end of the program.
#include "services/runtime/RunTime.h"

#include "services/Host.h"
#include "services/Quirks.h"

namespace subjsort {

namespace {

ProgramHandlers installed{};

std::int16_t errorNumber = 0;
std::int32_t errorLocation = 0;
bool handlerActive = false;
bool armed = false;
bool trapPending = false;

// A statement makes at most two temporaries (a text copy and a join).
constexpr int kMaxTemporaries = 4;
std::uint16_t temporaries[kMaxTemporaries];
int temporaryCount = 0;
void (*releaseTemporary)(std::uint16_t) = nullptr;

void (*guardedBody)() = nullptr;

void EnterBody(void*) { guardedBody(); }

void EnterTrap(void*) {
    trapPending = false;
    if (installed.trap != nullptr) installed.trap();
    FatalReport();
}

}  // namespace

void ResetErrorTrap() {
    installed = ProgramHandlers{};
    errorNumber = 0;
    errorLocation = 0;
    handlerActive = false;
    armed = false;
    trapPending = false;
    temporaryCount = 0;
}

void InstallProgram(const ProgramHandlers& handlers) { installed = handlers; }

std::int16_t ErrorNumber() { return errorNumber; }
std::int32_t ErrorLocation() { return errorLocation; }
bool HandlerActive() { return handlerActive; }
bool TrapArmed() { return armed; }
bool TrapPending() { return trapPending; }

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

// Out of line: a call through the release costs more room in each caller.
SUBJSORT_OUT_OF_LINE void ReleaseTemporaries() {
    while (temporaryCount > 0) {
        const std::uint16_t reference = temporaries[--temporaryCount];
        if (releaseTemporary != nullptr) releaseTemporary(reference);
    }
}

void SetTemporaryRelease(void (*release)(std::uint16_t reference)) { releaseTemporary = release; }

void RaiseError(int number, std::uint16_t location) {
    if (number == 0) number = error::kForZero;
    errorNumber = static_cast<std::int16_t>(number);
    errorLocation = location;
    if (errorNumber >= error::kFirstUntrapped) FatalReport();
    if (handlerActive) FatalReport();
    handlerActive = true;
    if (!armed) FatalReport();
    ReleaseTemporaries();
    // Abandon the interrupted pass; RunGuardedProgram enters the trap.
    trapPending = true;
    Host().LeaveGuarded();
    quirks::Unreachable();
}

void FatalReport() {
    if (installed.report != nullptr) installed.report();
    handlerActive = false;
    EndProgram();
}

void EndProgram() {
    if (installed.end != nullptr) installed.end();
    Host().LeaveGuarded();
    quirks::Unreachable();
}

void RunGuardedProgram(void (*body)()) {
    // Every way out of the body leaves it through the host's exit: the end
    // of the program, or a run-time error that the trap then takes.
    guardedBody = body;
    if (!Host().RunGuarded(&EnterBody, nullptr)) {
        while (trapPending) Host().RunGuarded(&EnterTrap, nullptr);
    }
}

}  // namespace subjsort
