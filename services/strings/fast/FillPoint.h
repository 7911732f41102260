// FillPoint.h - the fast route of MakeString: a run of new strings placed one behind another without the searches.
//
// PlaceAtFillPoint must place every string exactly where MakeString's
// searches (first fit, StringSpace.cpp) would; the test
// StringSpaceTest.MakeStringRoomPlacesEveryStringWhereMakeStringDoes holds
// the two together. (bench/TRICKS.md: C10.)
#pragma once

#include <cstdint>

#include "services/Quirks.h"
#include "services/strings/StringSpaceFormats.h"

namespace subjsort::strings_detail {

// Where the next string goes while strings are only being made one after
// another, as the line table load makes them: the first free block of the
// segment at which the last search for a fitting segment ended, and the
// first table with room, which has no given-back entry. First fit takes the
// lower part of that block for every size above `above` that the block can
// split off. `at` equals `end` while the place is not known; every other change to
// the string space sets it to 0, and the next MakeString finds it again
// (StringSpace.cpp: FindFillPoint).
struct FillPoint {
    std::uint8_t* base;       // the segment
    std::uint32_t at;         // its first free block
    std::uint32_t end;        // where that block ends; `at`: the place is not known
    std::uint32_t next;       // the free block after it, or kNoBlock
    std::uint32_t above;      // sizes up to this one first fit takes elsewhere
    std::uint16_t segment;    // the segment's number
    ReferenceTable* table;    // the first table with room
    StringRef firstReference; // the table's entry 0
};
extern FillPoint fill;

// Places a string of `length` (1 to 32,750) bytes at the fill point: its
// reference in `*made`, its bytes' place in `*room`. False (nothing
// changed) when the fill point is not known or the string does not fit there.
SUBJSORT_IN_LINE inline bool PlaceAtFillPoint(std::uint32_t length, StringRef* made, std::uint8_t** room) {
    FillPoint& point = fill;
    const std::uint32_t size = BlockSize(length);
    ReferenceTable* const table = point.table;
    if (size <= point.above || !Splits(point.end - point.at, size) || table->header.untouched >= kTableEntries) return false;
    std::uint8_t* const base = point.base;
    const std::uint32_t at = point.at;
    const std::uint32_t index = table->header.untouched++;
    ++table->header.live;
    const StringRef reference = static_cast<StringRef>(point.firstReference + index);
    // The free block is the segment's first: none before it.
    point.at = SplitRoom(base, at, size, point.end, kNoBlock, point.next);
    SetWord(base, at + 2, reference);
    ++HeaderOf(base).live;
    table->entries[index] = Entry{static_cast<std::uint16_t>(length), point.segment, static_cast<std::uint16_t>(at)};
    *made = reference;
    *room = base + at + 4;
    return true;
}

}  // namespace subjsort::strings_detail
