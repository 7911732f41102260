// CommandLine.h - the two words a hosted build answers before it runs: --help and --version.
#pragma once

namespace subjsort {

// The program itself takes no arguments and ignores any it is given. Only
// "--help" or "--version", exactly, as the first argument, is answered: the
// usage or the version goes to standard output and no file is touched.
// Returns true when the process should end now, with `*status` (0, or 1 when
// standard output could not be written); false when the program should run.
bool AnswerCommandLine(int argc, const char* const argv[], int* status);

// The Windows program also answers "/?", exactly, as the only argument, as
// the commands of its console do: a short usage in their style goes to
// standard output and no file is touched. The same returns and `*status`.
bool AnswerSlashQuestion(int argc, const char* const argv[], int* status);

}  // namespace subjsort
