// Placeholder.cpp - stands in for the file channels until they are built. Delete when replaced.
#include "services/files/Channels.h"
#include "services/files/FailureNumbers.h"

namespace subjsort {
// Reports every channel as closed and traps on opening, reading, writing or closing a single one.
// Channels.cpp and FailureNumbers.cpp define the same functions, so linking those too would clash.
int FileFailureNumber(const FileFailure&, std::uint16_t) { return 75; }
void RaiseFileFailure(const FileReply&, std::uint16_t) { __builtin_trap(); }
void ResetChannels() {}
bool ChannelIsOpen(int) { return false; }
void OpenChannel(StringRef, int, Access, std::uint16_t) { __builtin_trap(); }
FileOffset FileLength(int, std::uint16_t) { __builtin_trap(); }
FileOffset FilePosition(int, std::uint16_t) { __builtin_trap(); }
// Needs no return value, as control never passes the trap.
StringRef ReadBlock(int, std::uint16_t, std::uint16_t) { __builtin_trap(); }
StringRef ReadLine(int, std::uint16_t) { __builtin_trap(); }
void WriteText(int, StringRef, std::uint16_t) { __builtin_trap(); }
void WriteLineEnd(int, std::uint16_t) { __builtin_trap(); }
void CloseChannel(int, std::uint16_t) { __builtin_trap(); }
// Returns instead of trapping: with no channel open there is nothing to close.
void CloseAll(std::uint16_t) {}
void CloseAllAtEnd() {}
}  // namespace subjsort
