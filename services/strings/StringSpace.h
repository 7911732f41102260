// StringSpace.h - the string space in which every string of the program lives.
//
// A string is 0 to 32,750 bytes held through a 2-byte reference; the empty
// string is reference 0 and takes no room. References live in tables of
// 2,048 entries (the first comes with the program, each further one is taken
// from free memory, at most 15); the bytes live in segments of 32,768 bytes
// taken from free memory, one block per string, found first fit. This header
// is the interface; the formats behind it are StringSpaceFormats.h's, which
// only the string space itself and the inline bodies below read.
#pragma once

#include <cstdint>

namespace subjsort {

using StringRef = std::uint16_t;

constexpr std::uint32_t kMaxStringLength = 32750;
constexpr StringRef kLastReference = 30719;
constexpr std::uint32_t kSegmentBytes = 32768;
constexpr std::uint32_t kReferenceTableBytes = 12304;

// Puts the string space in its start-up form and takes its first segment
// from free memory. Returns false when free memory cannot supply it.
bool StartStringSpace();

// A new string of `length` bytes (contents unspecified), raising at
// `location` 15 when longer than 32,750 bytes, 14 when no reference is left,
// 7 when free memory cannot supply a table or segment. Length 0 gives 0.
StringRef MakeString(std::uint32_t length, std::uint16_t location);

// The same string, with the place of its bytes in `*room` (nullptr for
// length 0). Inline (below): the line table load makes one for every line.
inline StringRef MakeStringRoom(std::uint32_t length, std::uint16_t location, std::uint8_t** room);

// Frees the string's block and reference at once. Reference 0 is ignored.
void ReleaseString(StringRef reference);

// The string's length; 0 for the empty string. Inline (below), since the
// load, the sort and the write ask for it once or more for every line.
inline std::uint16_t StringLength(StringRef reference);
// The string's bytes; strings never move. nullptr for the empty string.
inline std::uint8_t* StringBytes(StringRef reference);

// Lengthens a non-empty string to `newLength` bytes (its first bytes kept)
// when the room directly behind its block is free; otherwise changes nothing
// and returns false. Never raises and never takes memory.
bool ExtendString(StringRef reference, std::uint32_t newLength);

// Takes `bytes` of free memory for another user of it (the element storage
// of a string array): when free memory cannot supply it, the string space
// gives back what it holds unused and the request is tried once more.
// nullptr when it fails again.
void* TakeFreeMemory(std::uint32_t bytes);

// Assignment to a string variable or array element. A fresh string is handed
// over without a copy; a string taken from another variable is copied. The
// target's previous string is released either way.
inline void AssignFresh(StringRef& target, StringRef fresh);
void AssignCopy(StringRef& target, StringRef source, std::uint16_t location);

// Facts for tests and benchmarks.
struct StringSpaceFacts {
    std::uint32_t liveStrings;     // non-empty strings alive
    std::uint32_t segments;        // segments taken from free memory
    std::uint32_t tables;          // reference tables, the first included
};
StringSpaceFacts ExamineStringSpace();

// Walks every segment and table and checks that blocks tile each segment,
// size words agree, references and blocks match, no free blocks touch, every
// entry without a string has length 0, and the bookkeeping that speeds up
// the search for a free reference and for a fitting block holds.
bool StringSpaceIsSound();

// Forgets where the next string goes, so that the next one is placed by the
// searches; the place is found again after it. For tests that hold the two
// ways against each other.
void ForgetFillPoint();

// Asks the processor to bring a string's first bytes into its cache ahead
// of their use; changes nothing else.
inline void PrefetchString(StringRef reference);

}  // namespace subjsort

// The inline bodies, with the formats they read.
#include "services/strings/StringSpaceFormats.h"
