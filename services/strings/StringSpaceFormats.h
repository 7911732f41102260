// StringSpaceFormats.h - the string space's formats: reference tables, segments, blocks, and the rules of their sizes.
//
// Read only by the string space (StringSpace.cpp, fast/FillPoint.h) and by
// the inline bodies of StringSpace.h's lookups, at the end of this file.
//
// A reference names an entry of a reference table: the string's length and
// its place (segment number and offset of its block). A segment is 32,768
// bytes: a 12-byte header, then blocks that tile the rest. Every block starts
// with a size word (top bit: used) and ends with the same word, so that a
// released block finds a free neighbour on either side. A used block holds
// the string's reference and bytes; a free block holds the offsets of the
// next and previous free block of its segment, which keep the segment's free
// list in address order. The closing word of a block that ends the segment
// is never written: nothing follows it that could read it, and so the pages
// at the end of a segment stay untouched until a string needs them.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/Quirks.h"
#include "services/cpu/Cpu.h"
#include "services/strings/StringSpace.h"

namespace subjsort {

namespace strings_detail {

// ---- Reference tables -------------------------------------------------------

constexpr std::uint32_t kTableEntries = 2048;
constexpr std::uint32_t kMaxTables = 15;
constexpr std::uint16_t kEndOfList = 0xFFFF;   // the end of a table's list of given-back entries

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
    std::uint16_t freeHead;   // first free entry given back, or kEndOfList
    std::uint16_t untouched;  // entries from here on were never handed out
    std::uint16_t live;       // entries that hold a string
    std::uint16_t spare[5];
};

struct ReferenceTable {
    TableHeader header;
    Entry entries[kTableEntries];
};
static_assert(sizeof(ReferenceTable) == kReferenceTableBytes, "a table is 12,304 bytes");

extern ReferenceTable* tables[kMaxTables];
extern std::uint32_t tableCount;          // tables in use, the first included
extern std::uint8_t** segmentBases;       // by segment number

// ---- Segments and blocks ----------------------------------------------------

// A segment starts with this header; blocks tile the rest.
struct SegmentHeader {
    std::uint16_t number;     // index into the directory's bases
    std::uint16_t position;   // place in the order the segments were added
    std::uint16_t freeHead;   // lowest free block, or kNoBlock
    std::uint16_t live;       // used blocks
    std::uint16_t spare[2];
};

constexpr std::uint32_t kFirstBlock = 12;   // behind the segment header
static_assert(sizeof(SegmentHeader) == kFirstBlock, "the segment header is 12 bytes");
constexpr std::uint32_t kWholeSegment = kSegmentBytes - kFirstBlock;   // 32,756
constexpr std::uint16_t kUsed = 0x8000;      // the top bit of a used block's size words
constexpr std::uint32_t kMinBlock = 8;
constexpr std::uint32_t kSplitMargin = 10;   // a free block larger by this much is split
constexpr std::uint32_t kNoBlock = 0;        // a free-list link to nothing

// The size of the block of a string of `length` bytes: its bytes, its
// reference and its two size words, and never less than a free block needs.
constexpr std::uint32_t BlockSize(std::uint32_t length) { return length + 6 < kMinBlock ? kMinBlock : length + 6; }

// Whether free room of `free` bytes that a block of `size` bytes is taken
// from is split, the rest left free behind it; otherwise the block takes it
// whole.
constexpr bool Splits(std::uint32_t free, std::uint32_t size) { return size + kSplitMargin <= free; }

inline std::uint16_t Word(const std::uint8_t* base, std::uint32_t at) {
    std::uint16_t word;
    std::memcpy(&word, base + at, 2);
    return word;
}

inline void SetWord(std::uint8_t* base, std::uint32_t at, std::uint32_t value) {
    const auto word = static_cast<std::uint16_t>(value);
    std::memcpy(base + at, &word, 2);
}

inline SegmentHeader& HeaderOf(std::uint8_t* base) { return *reinterpret_cast<SegmentHeader*>(base); }

// The split: a used block of `size` bytes at `at` and, behind it, the rest
// of the free room that begins there and ends at `end`, which takes the
// room's place in its segment's free list, between the free blocks
// `previous` and `next` (read by the caller before anything is written,
// since the room may begin inside a block of the list). The used block's
// reference is the caller's to write. Returns where the free rest begins.
SUBJSORT_IN_LINE inline std::uint32_t SplitRoom(std::uint8_t* base, std::uint32_t at, std::uint32_t size, std::uint32_t end,
                                       std::uint32_t previous, std::uint32_t next) {
    const std::uint32_t behind = at + size;
    const std::uint32_t rest = end - behind;
    SetWord(base, at, size | kUsed);
    SetWord(base, behind - 2, size | kUsed);
    SetWord(base, behind, rest);
    if (end < kSegmentBytes) SetWord(base, end - 2, rest);
    SetWord(base, behind + 2, next);
    SetWord(base, behind + 4, previous);
    if (previous != kNoBlock) SetWord(base, previous + 2, behind);
    else HeaderOf(base).freeHead = static_cast<std::uint16_t>(behind);
    if (next != kNoBlock) SetWord(base, next + 4, behind);
    return behind;
}

// Takes a used block of `size` bytes at `at` from the free room that begins
// there and ends at `end` (between the free blocks `previous` and `next` of
// the list, as for SplitRoom): split by the split rule, else taken whole.
inline void TakeRoom(std::uint8_t* base, std::uint32_t at, std::uint32_t size, std::uint32_t end,
                     std::uint32_t previous, std::uint32_t next) {
    if (Splits(end - at, size)) {
        SplitRoom(base, at, size, end, previous, next);
        return;
    }
    SetWord(base, at, (end - at) | kUsed);
    if (end < kSegmentBytes) SetWord(base, end - 2, (end - at) | kUsed);
    if (previous != kNoBlock) SetWord(base, previous + 2, next);
    else HeaderOf(base).freeHead = static_cast<std::uint16_t>(next);
    if (next != kNoBlock) SetWord(base, next + 4, previous);
}

// The entry of a reference, which holds a string when its length is not 0;
// nullptr for a reference beyond the tables in use.
inline Entry* LookUp(StringRef reference) {
    std::uint32_t table = reference / kTableEntries;
    if (table >= tableCount) return nullptr;
    return &tables[table]->entries[reference % kTableEntries];
}

}  // namespace strings_detail

}  // namespace subjsort

// The fast route of MakeString, for MakeStringRoom's inline body.
#include "services/strings/fast/FillPoint.h"

namespace subjsort {

// ---- The inline bodies of StringSpace.h --------------------------------------------

// Made in line where the line reader calls for it, the fill point's route
// with it (bench/TRICKS.md: C11).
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

inline void PrefetchString(StringRef reference) {
    if (const std::uint8_t* bytes = StringBytes(reference)) cpu::Prefetch(bytes);
}

inline void AssignFresh(StringRef& target, StringRef fresh) {
    if (target != fresh && target != 0) ReleaseString(target);
    target = fresh;
}

}  // namespace subjsort
