// StringOps.cpp - operations on strings: joining, searching, counting, comparing.
#include "services/strings/StringOps.h"

#include <cstring>

#include "services/cpu/Cpu.h"
#include "services/runtime/RunTime.h"

namespace subjsort {

namespace {

// Occurrences of one byte value, eight bytes at a time: a byte of the word
// equals the value exactly when the same byte of (word ^ pattern) is zero,
// and the mask below turns each zero byte into 0x80 and every other into 0.
// The matches are summed in the word's own byte lanes, at most 224 words
// (7 blocks of 32) before the lanes are added up, so no lane can overflow.
// The inner block has a fixed length so that compilers may widen it further.
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;

std::uint64_t MatchLanes(const std::uint8_t* bytes, std::uint64_t pattern) {
    std::uint64_t chunk;
    std::memcpy(&chunk, bytes, 8);
    std::uint64_t differ = chunk ^ pattern;
    return ~(((differ & kLow7) + kLow7) | differ | kLow7) >> 7;
}

std::uint32_t AddLanes(std::uint64_t lanes) {
    constexpr std::uint64_t kLowBytes = 0x00FF00FF00FF00FFull;
    constexpr std::uint64_t kLowPairs = 0x0000FFFF0000FFFFull;
    lanes = (lanes & kLowBytes) + ((lanes >> 8) & kLowBytes);
    lanes = (lanes & kLowPairs) + ((lanes >> 16) & kLowPairs);
    return static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
}

std::uint32_t CountByteByWords(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t value) {
    constexpr std::uint32_t kBlockWords = 32;
    constexpr std::uint32_t kBlockBytes = kBlockWords * 8;
    constexpr int kBlocksPerSum = 7;
    std::uint64_t pattern = value;
    pattern |= pattern << 8;
    pattern |= pattern << 16;
    pattern |= pattern << 32;

    std::uint32_t count = 0;
    std::uint32_t at = 0;
    while (length - at >= kBlockBytes) {
        std::uint64_t lanes = 0;
        for (int block = 0; block < kBlocksPerSum && length - at >= kBlockBytes; ++block, at += kBlockBytes)
            for (std::uint32_t word = 0; word < kBlockWords; ++word) lanes += MatchLanes(bytes + at + 8 * word, pattern);
        count += AddLanes(lanes);
    }
    std::uint64_t lanes = 0;
    for (; length - at >= 8; at += 8) lanes += MatchLanes(bytes + at, pattern);   // fewer than 32 words
    count += AddLanes(lanes);
    for (; at < length; ++at) count += bytes[at] == value ? 1u : 0u;
    return count;
}

// The same sixteen bytes at a time, in blocks of 64 bytes; the lanes are
// added up after every 63 blocks. The fewer than 64 bytes left go by words.
// (bench/TRICKS.md: C01.)
std::uint32_t CountByteByVectors(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t value) {
    constexpr std::uint32_t kBlockBytes = 64;
    constexpr std::uint32_t kBlocksPerSum = 63;
    std::uint32_t count = 0;
    std::uint32_t at = 0;
    while (length - at >= kBlockBytes) {
        std::uint32_t blocks = (length - at) / kBlockBytes;
        if (blocks > kBlocksPerSum) blocks = kBlocksPerSum;
        count += cpu::CountIn64s(bytes + at, blocks, value);
        at += blocks * kBlockBytes;
    }
    return count + CountByteByWords(bytes + at, length - at, value);
}

bool MatchesAt(const std::uint8_t* text, const std::uint8_t* pattern, std::uint32_t length) {
    return text[0] == pattern[0] && std::memcmp(text + 1, pattern + 1, length - 1) == 0;
}

}  // namespace

std::uint32_t CountByte(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t value, bool vectors) {
    if (vectors && cpu::kVectors16) return CountByteByVectors(bytes, length, value);
    if constexpr (cpu::kStringScan) return cpu::CountByScan(bytes, length, value);
    return CountByteByWords(bytes, length, value);
}

StringRef Concatenate(StringRef left, StringRef right, std::uint16_t location) {
    std::uint32_t leftLength = StringLength(left);
    std::uint32_t rightLength = StringLength(right);
    if (leftLength + rightLength > kMaxStringLength) RaiseError(error::kStringTooLong, location);
    StringRef joined = MakeString(leftLength + rightLength, location);
    if (leftLength > 0) std::memcpy(StringBytes(joined), StringBytes(left), leftLength);
    if (rightLength > 0) std::memcpy(StringBytes(joined) + leftLength, StringBytes(right), rightLength);
    return joined;
}

std::int16_t SubstringPosition(std::int16_t start, StringRef subject, StringRef pattern,
                               std::uint16_t location) {
    if (start < 1) RaiseError(error::kIllegalCall, location);
    std::uint32_t subjectLength = StringLength(subject);
    std::uint32_t patternLength = StringLength(pattern);
    std::uint32_t from = static_cast<std::uint32_t>(start) - 1;
    if (subjectLength == 0 || from >= subjectLength) return 0;
    if (patternLength == 0) return start;   // the empty pattern occurs at the start
    const std::uint8_t* text = StringBytes(subject);
    const std::uint8_t* wanted = StringBytes(pattern);
    for (std::uint32_t at = from; at + patternLength <= subjectLength; ++at)
        if (MatchesAt(text + at, wanted, patternLength)) return static_cast<std::int16_t>(at + 1);
    return 0;
}

std::uint16_t CountOccurrences(StringRef text, StringRef pattern) {
    std::uint32_t textLength = StringLength(text);
    std::uint32_t patternLength = StringLength(pattern);
    if (patternLength == 0 || patternLength > textLength) return 0;
    const std::uint8_t* bytes = StringBytes(text);
    const std::uint8_t* wanted = StringBytes(pattern);
    if (patternLength == 1) return static_cast<std::uint16_t>(CountByte(bytes, textLength, wanted[0]));
    // Non-overlapping: after a match the scan resumes behind it.
    std::uint32_t count = 0;
    for (std::uint32_t at = 0; at + patternLength <= textLength;) {
        if (MatchesAt(bytes + at, wanted, patternLength)) {
            ++count;
            at += patternLength;
        } else {
            ++at;
        }
    }
    return static_cast<std::uint16_t>(count);
}

int CompareStrings(StringRef left, StringRef right) {
    std::uint32_t leftLength = StringLength(left);
    std::uint32_t rightLength = StringLength(right);
    std::uint32_t common = leftLength < rightLength ? leftLength : rightLength;
    if (common > 0) {
        // memcmp compares the bytes as unsigned values.
        int order = std::memcmp(StringBytes(left), StringBytes(right), common);
        if (order != 0) return order < 0 ? -1 : 1;
    }
    if (leftLength == rightLength) return 0;
    return leftLength < rightLength ? -1 : 1;
}

}  // namespace subjsort
