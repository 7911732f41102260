// StringSpace.cpp - the string space: reference tables, segments, blocks and first fit.
//
// The formats of tables, segments and blocks, and the rules of a block's
// size and of its split, are StringSpaceFormats.h's. Making a string takes the lower part of the first free block that fits,
// in the first segment (in the order added) that has one. A tree over the
// segments finds that segment without visiting them all: each leaf holds a
// bound that no free block of its segment exceeds. Placing a string never
// lowers a bound (so the common fill touches no tree node); releasing one
// raises it when the merged block is larger. When the search reaches a
// segment whose blocks all turn out too small, the walk of its free list has
// measured its largest, which becomes the bound, and the search goes on.
//
// A run of new strings, as the line table load makes them, takes the fast
// route of fast/FillPoint.h; FindFillPoint below finds its place after every
// other change.
#include "services/strings/StringSpace.h"

#include <cstring>

#include "services/Host.h"
#include "services/runtime/RunTime.h"

namespace subjsort {

namespace strings_detail {
ReferenceTable* tables[kMaxTables];
std::uint32_t tableCount = 0;
std::uint8_t** segmentBases = nullptr;
FillPoint fill;
}  // namespace strings_detail

namespace {

// ---- Reference tables -------------------------------------------------------

using strings_detail::Entry;
using strings_detail::kEndOfList;
using strings_detail::kMaxTables;
using strings_detail::kTableEntries;
using strings_detail::ReferenceTable;
using strings_detail::tableCount;
using strings_detail::tables;

ReferenceTable firstTable;   // comes with the program
// Every table below this one is full: the search for a free reference starts here.
std::uint32_t firstRoomyTable = 0;

// ---- Segments and blocks ----------------------------------------------------

using strings_detail::BlockSize;
using strings_detail::HeaderOf;
using strings_detail::kFirstBlock;
using strings_detail::kMinBlock;
using strings_detail::kNoBlock;
using strings_detail::kUsed;
using strings_detail::kWholeSegment;
using strings_detail::SegmentHeader;
using strings_detail::SetWord;
using strings_detail::Splits;
using strings_detail::TakeRoom;
using strings_detail::Word;

// The directory of segments, in memory taken from the system and grown by
// doubling. `tree` is a max-tree over positions: leaf capacity + p holds the
// bound of the segment at position p (0 for an empty position), every inner
// node the larger of its children. `bases` is also strings_detail::segmentBases.
struct Directory {
    std::uint8_t** bases;      // by segment number
    std::uint16_t* order;      // segment numbers by position
    std::uint16_t* spareNumbers;
    std::uint16_t* tree;
    std::uint32_t capacity;
    std::uint32_t count;       // positions in use
    std::uint32_t numbersUsed; // numbers ever handed out in this directory
    std::uint32_t spareCount;  // numbers given back, ready for reuse
};

constexpr std::uint32_t kFirstCapacity = 64;
constexpr std::uint32_t kMaxCapacity = 32768;   // more than 30,720 segments never exist

Directory directory;

// Where the last search ended: no position below `searchFrom` has a bound
// above `boundBelow`, so a search for a larger block may start there.
std::uint32_t searchFrom = 0;
std::uint16_t boundBelow = 0;

void UseDirectory(const Directory& laidOut) {
    directory = laidOut;
    strings_detail::segmentBases = directory.bases;
}

std::uint32_t DirectoryBytes(std::uint32_t capacity) {
    return capacity * static_cast<std::uint32_t>(sizeof(std::uint8_t*) + 2 + 2 + 4);
}

Directory LayOutDirectory(void* memory, std::uint32_t capacity) {
    Directory laid{};
    auto* bytes = static_cast<std::uint8_t*>(memory);
    laid.bases = reinterpret_cast<std::uint8_t**>(bytes);
    bytes += capacity * sizeof(std::uint8_t*);
    laid.order = reinterpret_cast<std::uint16_t*>(bytes);
    laid.spareNumbers = laid.order + capacity;
    laid.tree = laid.spareNumbers + capacity;
    laid.capacity = capacity;
    return laid;
}

std::uint16_t Narrow(std::uint32_t value) { return static_cast<std::uint16_t>(value); }

std::uint32_t SizeAt(const std::uint8_t* base, std::uint32_t at) { return Word(base, at) & 0x7FFFu; }
std::uint32_t NextFree(const std::uint8_t* base, std::uint32_t at) { return Word(base, at + 2); }
std::uint32_t PreviousFree(const std::uint8_t* base, std::uint32_t at) { return Word(base, at + 4); }

// Writes both size words of a block; the closing one only when a block
// follows it in the segment.
void SetBlock(std::uint8_t* base, std::uint32_t at, std::uint32_t size, bool used) {
    std::uint32_t word = size | (used ? kUsed : 0u);
    SetWord(base, at, word);
    if (at + size < kSegmentBytes) SetWord(base, at + size - 2, word);
}

// ---- The first-fit tree ------------------------------------------------------

std::uint16_t Larger(std::uint16_t a, std::uint16_t b) { return a > b ? a : b; }

std::uint16_t& Bound(std::uint32_t position) { return directory.tree[directory.capacity + position]; }

// The segment at `position` has a free block of `size` bytes: a release
// merged it, or the segment is new.
void RaiseBound(std::uint32_t position, std::uint32_t size) {
    std::uint16_t* tree = directory.tree;
    std::uint32_t node = directory.capacity + position;
    if (tree[node] >= size) return;
    for (; node >= 1 && tree[node] < size; node >>= 1) tree[node] = Narrow(size);
    if (position < searchFrom && boundBelow < size) boundBelow = Narrow(size);
}

// The walk of a segment's free list found no block above `largest` bytes.
void LowerBound(std::uint32_t position, std::uint16_t largest) {
    std::uint16_t* tree = directory.tree;
    std::uint32_t node = directory.capacity + position;
    tree[node] = largest;
    for (node >>= 1; node >= 1; node >>= 1) {
        std::uint16_t larger = Larger(tree[2 * node], tree[2 * node + 1]);
        if (tree[node] == larger) break;   // nothing above changes either
        tree[node] = larger;
    }
}

// Builds the tree from the bounds at its leaves, the empty positions set to 0.
void RebuildTree() {
    std::uint16_t* tree = directory.tree;
    std::uint32_t capacity = directory.capacity;
    for (std::uint32_t position = directory.count; position < capacity; ++position) tree[capacity + position] = 0;
    for (std::uint32_t node = capacity - 1; node >= 1; --node)
        tree[node] = Larger(tree[2 * node], tree[2 * node + 1]);
    tree[0] = 0;
    searchFrom = 0;
    boundBelow = 0;
}

// The first position whose bound is `size` bytes or more, by a descent from
// the root; directory.count when none is.
std::uint32_t SearchTree(std::uint32_t size) {
    const std::uint16_t* tree = directory.tree;
    std::uint16_t passed = 0;   // the largest bound of the positions passed over
    std::uint32_t node = 1;
    if (tree[1] < size) {
        passed = tree[1];
        node = directory.capacity + directory.count;
    } else {
        while (node < directory.capacity) {
            node *= 2;
            if (tree[node] < size) {
                passed = Larger(passed, tree[node]);
                ++node;
            }
        }
    }
    searchFrom = node - directory.capacity;
    boundBelow = passed;
    return searchFrom;
}

// The same, at once when the last search's end still answers.
std::uint32_t FirstFittingPosition(std::uint32_t size) {
    if (size > boundBelow && searchFrom < directory.count && Bound(searchFrom) >= size) return searchFrom;
    return SearchTree(size);
}

// ---- A segment's free list (address order) -----------------------------------

void LinkBetween(std::uint8_t* base, std::uint32_t at, std::uint32_t previous, std::uint32_t next) {
    SetWord(base, at + 2, next);
    SetWord(base, at + 4, previous);
    if (previous != kNoBlock) SetWord(base, previous + 2, at);
    else HeaderOf(base).freeHead = Narrow(at);
    if (next != kNoBlock) SetWord(base, next + 4, at);
}

void Unlink(std::uint8_t* base, std::uint32_t at) {
    std::uint32_t next = NextFree(base, at);
    std::uint32_t previous = PreviousFree(base, at);
    if (previous != kNoBlock) SetWord(base, previous + 2, next);
    else HeaderOf(base).freeHead = Narrow(next);
    if (next != kNoBlock) SetWord(base, next + 4, previous);
}

// The free block at `from` is replaced in the list by one at `to`, which lies
// between the same neighbours. The links are read before any is written,
// since the two places may overlap.
void Relink(std::uint8_t* base, std::uint32_t from, std::uint32_t to) {
    std::uint32_t next = NextFree(base, from);
    std::uint32_t previous = PreviousFree(base, from);
    LinkBetween(base, to, previous, next);
}

// Puts a free block of `size` bytes at `at` into the list. Its place lies
// beside the nearest free block before or after it, which a walk outwards
// over the blocks on both sides (by their size words) finds, one block a
// side in turn, without visiting the free list.
void InsertInOrder(std::uint8_t* base, std::uint32_t at, std::uint32_t size) {
    std::uint32_t before = at;
    std::uint32_t after = at + size;
    while (before > kFirstBlock || after < kSegmentBytes) {
        if (before > kFirstBlock) {
            std::uint32_t word = Word(base, before - 2);
            before -= word & 0x7FFFu;
            if ((word & kUsed) == 0) {
                LinkBetween(base, at, before, NextFree(base, before));
                return;
            }
        }
        if (after < kSegmentBytes) {
            std::uint32_t word = Word(base, after);
            if ((word & kUsed) == 0) {
                LinkBetween(base, at, PreviousFree(base, after), after);
                return;
            }
            after += word & 0x7FFFu;
        }
    }
    LinkBetween(base, at, kNoBlock, kNoBlock);   // the segment's only free block
}

// Takes a used block of `size` bytes for `reference` from the segment's first
// free block that fits and returns its offset. When none fits, the segment's
// bound becomes its largest free block and the result is kNoBlock.
std::uint32_t PlaceInSegment(std::uint8_t* base, std::uint32_t size, StringRef reference) {
    SegmentHeader& header = HeaderOf(base);
    std::uint32_t largest = 0;
    std::uint32_t at = header.freeHead;
    std::uint32_t free = 0;
    for (; at != kNoBlock; at = NextFree(base, at)) {
        free = SizeAt(base, at);
        if (free >= size) break;
        if (free > largest) largest = free;
    }
    if (at == kNoBlock) {
        LowerBound(header.position, Narrow(largest));
        return kNoBlock;
    }
    TakeRoom(base, at, size, at + free, PreviousFree(base, at), NextFree(base, at));
    SetWord(base, at + 2, reference);
    ++header.live;
    return at;
}

// ---- The fill point ------------------------------------------------------------

using strings_detail::fill;

// Finds the fill point anew after a change: the first free block of the
// segment where the last search ended, while the first table with room has
// only never used entries left.
void FindFillPoint() {
    ForgetFillPoint();
    if (searchFrom >= directory.count || firstRoomyTable >= tableCount) return;
    ReferenceTable& table = *tables[firstRoomyTable];
    if (table.header.freeHead != kEndOfList || table.header.untouched >= kTableEntries) return;
    std::uint8_t* base = directory.bases[directory.order[searchFrom]];
    const SegmentHeader& header = HeaderOf(base);
    std::uint32_t at = header.freeHead;
    if (at == kNoBlock) return;
    std::uint32_t free = SizeAt(base, at);
    fill.base = base;
    fill.at = at;
    fill.next = NextFree(base, at);
    fill.above = boundBelow;
    fill.segment = header.number;
    fill.table = &table;
    fill.firstReference = Narrow(firstRoomyTable * kTableEntries);
    fill.end = at + free;
}

// ---- Taking and giving back free memory --------------------------------------

// Gives back the reference tables at the end of the chain that hold no string
// and every wholly free segment but the first.
void GiveBackUnused() {
    ForgetFillPoint();
    while (tableCount > 1 && tables[tableCount - 1]->header.live == 0) {
        --tableCount;
        Host().GiveMemory(tables[tableCount], kReferenceTableBytes);
        tables[tableCount] = nullptr;
    }
    bool gaveBack = false;
    std::uint32_t kept = directory.count > 0 ? 1 : 0;
    for (std::uint32_t position = 1; position < directory.count; ++position) {
        std::uint16_t number = directory.order[position];
        std::uint8_t* base = directory.bases[number];
        SegmentHeader& header = HeaderOf(base);
        if (header.live == 0) {
            Host().GiveMemory(base, kSegmentBytes);
            directory.bases[number] = nullptr;
            directory.spareNumbers[directory.spareCount++] = number;
            gaveBack = true;
        } else {
            header.position = Narrow(kept);
            Bound(kept) = Bound(position);
            directory.order[kept++] = number;
        }
    }
    directory.count = kept;
    if (gaveBack) RebuildTree();
}

bool GrowDirectory() {
    if (directory.capacity >= kMaxCapacity) return false;
    std::uint32_t capacity = directory.capacity * 2;
    void* memory = TakeFreeMemory(DirectoryBytes(capacity));
    if (memory == nullptr) return false;
    Directory grown = LayOutDirectory(memory, capacity);
    std::memcpy(grown.bases, directory.bases, directory.numbersUsed * sizeof(std::uint8_t*));
    std::memcpy(grown.order, directory.order, directory.count * 2);
    std::memcpy(grown.spareNumbers, directory.spareNumbers, directory.spareCount * 2);
    std::memcpy(grown.tree + capacity, directory.tree + directory.capacity, directory.count * 2);   // the bounds
    grown.count = directory.count;
    grown.numbersUsed = directory.numbersUsed;
    grown.spareCount = directory.spareCount;
    Host().GiveMemory(directory.bases, DirectoryBytes(directory.capacity));
    UseDirectory(grown);
    RebuildTree();
    return true;
}

// A new segment, last in the order, holding one free block; nullptr when free
// memory cannot supply it or the directory's growth.
std::uint8_t* AddSegment() {
    if (directory.count == directory.capacity && !GrowDirectory()) return nullptr;
    auto* base = static_cast<std::uint8_t*>(TakeFreeMemory(kSegmentBytes));
    if (base == nullptr) return nullptr;
    // Taking the memory may have given segments back: count it afresh.
    std::uint32_t number =
        directory.spareCount > 0 ? directory.spareNumbers[--directory.spareCount] : directory.numbersUsed++;
    std::uint32_t position = directory.count++;
    directory.bases[number] = base;
    directory.order[position] = Narrow(number);
    SegmentHeader& header = HeaderOf(base);
    header.number = Narrow(number);
    header.position = Narrow(position);
    header.freeHead = Narrow(kFirstBlock);
    header.live = 0;
    header.spare[0] = header.spare[1] = 0;
    SetBlock(base, kFirstBlock, kWholeSegment, false);
    LinkBetween(base, kFirstBlock, kNoBlock, kNoBlock);
    RaiseBound(position, kWholeSegment);
    return base;
}

// ---- References ---------------------------------------------------------------

// Every entry starts with length 0: it holds no string.
void StartTable(ReferenceTable& table, std::uint16_t firstUsable) {
    table.header.freeHead = kEndOfList;
    table.header.untouched = firstUsable;
    table.header.live = 0;
    std::memset(table.entries, 0, sizeof table.entries);
}

// The entry of a reference that holds a string, or nullptr.
Entry* EntryOf(StringRef reference) {
    Entry* entry = strings_detail::LookUp(reference);
    return entry == nullptr || entry->length == 0 ? nullptr : entry;
}

bool TableHasRoom(const ReferenceTable& table) {
    return table.header.freeHead != kEndOfList || table.header.untouched < kTableEntries;
}

struct TakenReference {
    StringRef reference;
    Entry* entry;
};

// The entry stays at length 0 until the string is placed: counted as live
// from here on, so that no give-back takes its table.
TakenReference TakeFromTable(std::uint32_t table) {
    ReferenceTable& holder = *tables[table];
    std::uint32_t index = holder.header.freeHead;
    if (index != kEndOfList) holder.header.freeHead = holder.entries[index].offset;
    else index = holder.header.untouched++;
    ++holder.header.live;
    return TakenReference{Narrow(table * kTableEntries + index), &holder.entries[index]};
}

// A free reference from the first table that has one; a new table when all
// are full: 14 when it would reach past the last reference, 7 when free
// memory cannot supply it.
TakenReference TakeReference(std::uint16_t location) {
    while (firstRoomyTable < tableCount) {
        if (TableHasRoom(*tables[firstRoomyTable])) return TakeFromTable(firstRoomyTable);
        ++firstRoomyTable;
    }
    if (tableCount == kMaxTables) RaiseError(error::kNoStringReference, location);
    // Every table is full, so the give-back that taking memory may bring
    // cannot take one.
    auto* table = static_cast<ReferenceTable*>(TakeFreeMemory(kReferenceTableBytes));
    if (table == nullptr) RaiseError(error::kOutOfMemory, location);
    StartTable(*table, 0);
    tables[tableCount++] = table;
    return TakeFromTable(firstRoomyTable);
}

void GiveBackReference(StringRef reference) {
    std::uint32_t table = reference / kTableEntries;
    ReferenceTable& holder = *tables[table];
    std::uint32_t index = reference % kTableEntries;
    holder.entries[index].length = 0;
    holder.entries[index].offset = holder.header.freeHead;
    holder.header.freeHead = Narrow(index);
    --holder.header.live;
    if (table < firstRoomyTable) firstRoomyTable = table;
}

}  // namespace

bool StartStringSpace() {
    SetTemporaryRelease(&ReleaseString);
    ForgetFillPoint();
    StartTable(firstTable, 1);   // entry 0 is the empty string
    tables[0] = &firstTable;
    for (std::uint32_t table = 1; table < kMaxTables; ++table) tables[table] = nullptr;
    tableCount = 1;
    firstRoomyTable = 0;
    UseDirectory(Directory{});
    void* memory = Host().TakeMemory(DirectoryBytes(kFirstCapacity));
    if (memory == nullptr) return false;
    UseDirectory(LayOutDirectory(memory, kFirstCapacity));
    RebuildTree();
    return AddSegment() != nullptr;
}

namespace {

// Every case of MakeString but the fill point's; `length` is 1 to 32,750.
SUBJSORT_OUT_OF_LINE StringRef MakeStringSlowly(std::uint32_t length, std::uint16_t location) {
    TakenReference taken = TakeReference(location);
    StringRef reference = taken.reference;
    std::uint32_t size = BlockSize(length);
    std::uint8_t* base;
    std::uint32_t at;
    do {
        // A new segment when none fits: it holds one free block, which does.
        std::uint32_t position = FirstFittingPosition(size);
        base = position < directory.count ? directory.bases[directory.order[position]] : AddSegment();
        if (base == nullptr) {
            GiveBackReference(reference);
            RaiseError(error::kOutOfMemory, location);
        }
        at = PlaceInSegment(base, size, reference);
    } while (at == kNoBlock);
    *taken.entry = Entry{Narrow(length), HeaderOf(base).number, Narrow(at)};
    return reference;
}

}  // namespace

void ForgetFillPoint() { fill.at = fill.end = 0; }

StringRef MakeString(std::uint32_t length, std::uint16_t location) {
    if (length - 1 >= kMaxStringLength) {   // 0, or longer than the limit
        if (length == 0) return 0;
        RaiseError(error::kStringTooLong, location);
    }
    // The usual string while lines are loaded goes where the last one ended
    // (bench/TRICKS.md: C10).
    StringRef made = 0;
    std::uint8_t* room = nullptr;
    if (strings_detail::PlaceAtFillPoint(length, &made, &room)) return made;
    ForgetFillPoint();
    made = MakeStringSlowly(length, location);
    FindFillPoint();
    return made;
}

void ReleaseString(StringRef reference) {
    Entry* entry = EntryOf(reference);
    if (entry == nullptr) return;
    ForgetFillPoint();
    std::uint8_t* base = directory.bases[entry->segment];
    SegmentHeader& header = HeaderOf(base);
    std::uint32_t at = entry->offset;
    std::uint32_t size = SizeAt(base, at);
    --header.live;

    // Merge with a free block directly before and one directly after.
    std::uint32_t start = at;
    std::uint32_t total = size;
    bool joinedBefore = false;
    if (at > kFirstBlock) {
        std::uint32_t before = Word(base, at - 2);
        if ((before & kUsed) == 0) {
            start = at - before;
            total += before;
            joinedBefore = true;
        }
    }
    std::uint32_t after = at + size;
    bool joinedAfter = false;
    if (after < kSegmentBytes) {
        std::uint32_t word = Word(base, after);
        if ((word & kUsed) == 0) {
            if (joinedBefore) Unlink(base, after);
            else Relink(base, after, start);
            total += word;
            joinedAfter = true;
        }
    }
    if (!joinedBefore && !joinedAfter) InsertInOrder(base, start, total);
    SetBlock(base, start, total, false);
    RaiseBound(header.position, total);
    GiveBackReference(reference);
}

bool ExtendString(StringRef reference, std::uint32_t newLength) {
    Entry* entry = EntryOf(reference);
    if (entry == nullptr || newLength > kMaxStringLength || newLength < entry->length) return false;
    ForgetFillPoint();
    std::uint8_t* base = directory.bases[entry->segment];
    std::uint32_t at = entry->offset;
    std::uint32_t size = SizeAt(base, at);
    std::uint32_t needed = BlockSize(newLength);
    if (needed > size) {
        // Grow into the free block directly behind, splitting it by the usual rule.
        std::uint32_t after = at + size;
        if (after >= kSegmentBytes) return false;
        std::uint32_t word = Word(base, after);
        if ((word & kUsed) != 0 || size + word < needed) return false;
        TakeRoom(base, at, needed, after + word, PreviousFree(base, after), NextFree(base, after));
        // The free block shrank or went: the segment's bound still holds.
    }
    entry->length = Narrow(newLength);
    return true;
}

void* TakeFreeMemory(std::uint32_t bytes) {
    void* memory = Host().TakeMemory(bytes);
    if (memory != nullptr) return memory;
    GiveBackUnused();
    return Host().TakeMemory(bytes);
}

void AssignCopy(StringRef& target, StringRef source, std::uint16_t location) {
    std::uint32_t length = StringLength(source);
    StringRef copy = MakeString(length, location);
    if (length > 0) std::memcpy(StringBytes(copy), StringBytes(source), length);
    ReleaseString(target);
    target = copy;
}

StringSpaceFacts ExamineStringSpace() {
    StringSpaceFacts facts{0, directory.count, tableCount};
    for (std::uint32_t table = 0; table < tableCount; ++table) facts.liveStrings += tables[table]->header.live;
    return facts;
}

bool StringSpaceIsSound() {
    // The tables: every live entry names a used block that names it back;
    // every other entry, never handed out ones included, has length 0.
    if (tableCount < 1 || tableCount > kMaxTables || tables[0] != &firstTable) return false;
    if (firstTable.entries[0].length != 0) return false;
    if (firstRoomyTable > tableCount) return false;
    std::uint32_t liveEntries = 0;
    for (std::uint32_t table = 0; table < tableCount; ++table) {
        const ReferenceTable& holder = *tables[table];
        std::uint32_t first = table == 0 ? 1 : 0;
        if (holder.header.untouched > kTableEntries || holder.header.untouched < first) return false;
        std::uint32_t live = 0;
        for (std::uint32_t index = first; index < holder.header.untouched; ++index) {
            const Entry& entry = holder.entries[index];
            if (entry.length == 0) continue;
            ++live;
            if (entry.length > kMaxStringLength) return false;
            if (entry.segment >= directory.numbersUsed || directory.bases[entry.segment] == nullptr) return false;
            const std::uint8_t* base = directory.bases[entry.segment];
            std::uint32_t at = entry.offset;
            if (at < kFirstBlock || at + kMinBlock > kSegmentBytes) return false;
            std::uint32_t word = Word(base, at);
            std::uint32_t size = word & 0x7FFFu;
            if ((word & kUsed) == 0 || Word(base, at + 2) != table * kTableEntries + index) return false;
            std::uint32_t needed = BlockSize(entry.length);
            if (size < needed || Splits(size, needed)) return false;
        }
        for (std::uint32_t index = holder.header.untouched; index < kTableEntries; ++index)
            if (holder.entries[index].length != 0) return false;
        // The free list holds exactly the other entries handed out before.
        std::uint32_t free = 0;
        for (std::uint32_t index = holder.header.freeHead; index != kEndOfList; index = holder.entries[index].offset) {
            if (index < first || index >= holder.header.untouched) return false;
            if (holder.entries[index].length != 0) return false;
            if (++free > kTableEntries) return false;
        }
        if (live != holder.header.live || live + free + first != holder.header.untouched) return false;
        // No table below the one the search for a reference starts at has room.
        if (table < firstRoomyTable && TableHasRoom(holder)) return false;
        liveEntries += live;
    }

    // The segments: blocks tile each one, size words agree, free blocks never
    // touch, the free list holds them all in address order, and no free block
    // exceeds its segment's bound.
    if (directory.count < 1 || directory.count > directory.capacity) return false;
    if (strings_detail::segmentBases != directory.bases) return false;
    std::uint32_t usedBlocks = 0;
    for (std::uint32_t position = 0; position < directory.count; ++position) {
        std::uint16_t number = directory.order[position];
        if (number >= directory.numbersUsed || directory.bases[number] == nullptr) return false;
        std::uint8_t* base = directory.bases[number];
        const SegmentHeader& header = HeaderOf(base);
        if (header.number != number || header.position != position) return false;
        std::uint32_t used = 0;
        std::uint32_t largest = 0;
        std::uint32_t expectedFree = header.freeHead;
        std::uint32_t previousFree = kNoBlock;
        bool previousWasFree = false;
        for (std::uint32_t at = kFirstBlock; at < kSegmentBytes;) {
            std::uint32_t word = Word(base, at);
            std::uint32_t size = word & 0x7FFFu;
            if (size < kMinBlock || size > kSegmentBytes - at) return false;
            if (at + size < kSegmentBytes && Word(base, at + size - 2) != word) return false;
            if ((word & kUsed) != 0) {
                ++used;
                const Entry* entry = EntryOf(Word(base, at + 2));
                if (entry == nullptr || entry->segment != number || entry->offset != at) return false;
                previousWasFree = false;
            } else {
                if (previousWasFree || at != expectedFree || PreviousFree(base, at) != previousFree) return false;
                if (size > largest) largest = size;
                previousFree = at;
                expectedFree = NextFree(base, at);
                previousWasFree = true;
            }
            at += size;
        }
        if (expectedFree != kNoBlock || used != header.live) return false;
        if (Bound(position) < largest || Bound(position) > kWholeSegment) return false;
        usedBlocks += used;
    }
    // The tree: empty positions count 0, every inner node the larger child;
    // the positions below where the next search may start are bounded as
    // recorded.
    for (std::uint32_t position = directory.count; position < directory.capacity; ++position)
        if (Bound(position) != 0) return false;
    for (std::uint32_t node = 1; node < directory.capacity; ++node)
        if (directory.tree[node] != Larger(directory.tree[2 * node], directory.tree[2 * node + 1])) return false;
    if (searchFrom > directory.count) return false;
    for (std::uint32_t position = 0; position < searchFrom; ++position)
        if (Bound(position) > boundBelow) return false;
    return usedBlocks == liveEntries;
}

}  // namespace subjsort
