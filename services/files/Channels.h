// Channels.h - numbered file channels and the file operations of the passes.
//
// A channel is open for binary, input or output access. Every operation
// that fails raises its run-time error at the caller's location.
#pragma once

#include <cstdint>

#include "services/port/Platform.h"
#include "services/strings/StringSpace.h"

namespace subjsort {

enum class Access : std::uint8_t { Binary, Input, Output };

constexpr int kLastChannel = 15;

// All channels closed, as at program start.
void ResetChannels();
bool ChannelIsOpen(int channel);

// Binary: read-write, then write-only, then read-only; a missing file is
// created empty. Input: read-only, 53 when missing, the first 128 bytes read
// at once. Output: write-only, created when missing, cut to length 0.
void OpenChannel(StringRef name, int channel, Access access, std::uint16_t location);

FileOffset FileLength(int channel, std::uint16_t location);
// For binary access: the number of bytes read so far.
FileOffset FilePosition(int channel, std::uint16_t location);
// Up to `count` bytes at the position, exactly as they are in the file.
StringRef ReadBlock(int channel, std::uint16_t count, std::uint16_t location);
// The next line of a channel open for input access: up to a CR (dropped,
// with one LF after it), before a SUB byte, or to the end of the file.
StringRef ReadLine(int channel, std::uint16_t location);
// The text must stay as it is until the channel is closed: the host may
// write its bytes from where they lie, later.
void WriteText(int channel, StringRef text, std::uint16_t location);
void WriteLineEnd(int channel, std::uint16_t location);

// Closes the file and frees the channel; output access sets the file's end
// at the position first. A channel that is not open is ignored.
void CloseChannel(int channel, std::uint16_t location);
// Closes every open channel; the first failure stops it and is raised.
void CloseAll(std::uint16_t location);
// The end of the program's close: a failure is ignored and stops the closing.
void CloseAllAtEnd();

}  // namespace subjsort
