// StringSpace.h - the string space in which every string of the program lives.
//
// A string is 0 to 32,750 bytes held through a 2-byte reference; the empty
// string is reference 0 and takes no room. References live in tables of
// 2,048 entries (the first comes with the program, each further one is taken
// from free memory, at most 15); the bytes live in segments of 32,768 bytes
// taken from free memory, one block per string, found first fit.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/Quirks.h"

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

// ---- The reference tables, for the inline lookups ------------------------------

namespace strings_detail {

constexpr std::uint32_t kTableEntries = 2048;
constexpr std::uint32_t kMaxTables = 15;

// A reference's entry: the string's length and its place (segment number and
// offset of its block). An entry that holds no string has length 0, whether
// it was never handed out, was given back (its offset then links the table's
// free entries) or is reference 0, so that a lookup needs no other test.
struct Entry {
    std::uint16_t length;
    std::uint16_t segment;
    std::uint16_t offset;
};

struct TableHeader {
    std::uint16_t freeHead;   // first free entry given back, or the end of the list
    std::uint16_t untouched;  // entries from here on were never handed out
    std::uint16_t live;       // entries that hold a string
    std::uint16_t spare[5];
};

struct ReferenceTable {
    TableHeader header;
    Entry entries[kTableEntries];
};
static_assert(sizeof(ReferenceTable) == kReferenceTableBytes, "a table is 12,304 bytes");

// Where the next string goes while strings are only being made one after
// another, as the line table load makes them: the first free block of the
// segment at which the last search for a fitting segment ended, and the
// first table with room, which has no given-back entry. First fit takes the
// lower part of that block for every size above `above` that leaves at
// least the split margin free behind it. `free` is 0 while the place is not
// known; every other change to the string space sets it to 0, and the next
// MakeString finds it again (README, speed tricks of the core: "the line's
// string placed where the last one ended").
struct FillPoint {
    std::uint8_t* base;       // the segment
    std::uint32_t at;         // its first free block
    std::uint32_t free;       // that block's size; 0: the place is not known
    std::uint32_t next;       // the free block after it, or 0
    std::uint32_t end;        // where that block ends
    std::uint32_t above;      // sizes up to this one first fit takes elsewhere
    std::uint16_t segment;    // the segment's number
    ReferenceTable* table;    // the first table with room
    StringRef firstReference; // the table's entry 0
};
extern FillPoint fill;

constexpr std::uint32_t kSplitMargin = 10;   // a free block larger by this much is split
constexpr std::uint16_t kUsed = 0x8000;      // the top bit of a used block's size words

// A segment starts with this header; blocks tile the rest.
struct SegmentHeader {
    std::uint16_t number;     // index into the directory's bases
    std::uint16_t position;   // place in the order the segments were added
    std::uint16_t freeHead;   // lowest free block, or 0
    std::uint16_t live;       // used blocks
    std::uint16_t spare[2];
};

inline void SetWord(std::uint8_t* base, std::uint32_t at, std::uint32_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    std::memcpy(base + at, &word, 2);
}

extern ReferenceTable* tables[kMaxTables];
extern std::uint32_t tableCount;          // tables in use, the first included
extern std::uint8_t** segmentBases;       // by segment number

// The entry of a reference, which holds a string when its length is not 0;
// nullptr for a reference beyond the tables in use.
inline Entry* LookUp(StringRef reference) {
    std::uint32_t table = reference / kTableEntries;
    if (table >= tableCount) return nullptr;
    return &tables[table]->entries[reference % kTableEntries];
}

}  // namespace strings_detail

namespace strings_detail {

// Places a string of `length` (1 to 32,750) bytes at the fill point: its
// reference in `*made`, its bytes' place in `*room`. False (nothing
// changed) when the fill point is not known or the string does not fit there.
SUBJSORT_IN_LINE inline bool PlaceAtFillPoint(std::uint32_t length, StringRef* made, std::uint8_t** room) {
    FillPoint& point = fill;
    const std::uint32_t size = length + 6 < 8 ? 8 : length + 6;
    ReferenceTable* const table = point.table;
    if (size <= point.above || size + kSplitMargin > point.free || table->header.untouched >= kTableEntries)
        return false;
    std::uint8_t* const base = point.base;
    const std::uint32_t at = point.at;
    const std::uint32_t rest = point.free - size;
    const std::uint32_t index = table->header.untouched++;
    ++table->header.live;
    const StringRef reference = static_cast<StringRef>(point.firstReference + index);
    // The used block: its size words and its reference.
    SetWord(base, at, size | kUsed);
    SetWord(base, at + size - 2, size | kUsed);
    SetWord(base, at + 2, reference);
    // The free block behind it takes the old one's place at the head of
    // the segment's free list; its closing word stays where it was.
    const std::uint32_t behind = at + size;
    SetWord(base, behind, rest);
    if (point.end < kSegmentBytes) SetWord(base, point.end - 2, rest);
    SetWord(base, behind + 2, point.next);
    SetWord(base, behind + 4, 0);
    if (point.next != 0) SetWord(base, point.next + 4, behind);
    SegmentHeader& header = *reinterpret_cast<SegmentHeader*>(base);
    header.freeHead = static_cast<std::uint16_t>(behind);
    ++header.live;
    table->entries[index] = Entry{static_cast<std::uint16_t>(length), point.segment, static_cast<std::uint16_t>(at)};
    point.at = behind;
    point.free = rest;
    *made = reference;
    *room = base + at + 4;
    return true;
}

}  // namespace strings_detail

SUBJSORT_IN_LINE inline StringRef MakeStringRoom(std::uint32_t length, std::uint16_t location,
                                                 std::uint8_t** room) {
    StringRef made = 0;
    if (length != 0 && strings_detail::PlaceAtFillPoint(length, &made, room)) return made;
    made = MakeString(length, location);
    *room = StringBytes(made);
    return made;
}

inline std::uint16_t StringLength(StringRef reference) {
    const strings_detail::Entry* entry = strings_detail::LookUp(reference);
    return entry == nullptr ? 0 : entry->length;
}

inline std::uint8_t* StringBytes(StringRef reference) {
    const strings_detail::Entry* entry = strings_detail::LookUp(reference);
    if (entry == nullptr || entry->length == 0) return nullptr;
    return strings_detail::segmentBases[entry->segment] + entry->offset + 4;
}

// Asks the processor to bring a string's first bytes into its cache ahead
// of their use; changes nothing else.
inline void PrefetchString(StringRef reference) {
    if (const std::uint8_t* bytes = StringBytes(reference)) quirks::Prefetch(bytes);
}

inline void AssignFresh(StringRef& target, StringRef fresh) {
    if (target != fresh && target != 0) ReleaseString(target);
    target = fresh;
}

}  // namespace subjsort
