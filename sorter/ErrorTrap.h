// ErrorTrap.h - the program's error trap and its fatal report, hung on the run-time's error machinery.
#pragma once

namespace subjsort {

// The trap's steps: tells the user the error's number and waits for a key;
// ends in the fatal report.
void RunErrorTrap();

// Writes "Error n at pgm-ctr: loc" in light grey on a restored display.
void WriteFatalReport();

}  // namespace subjsort
