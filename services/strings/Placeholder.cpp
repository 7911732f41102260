// Placeholder.cpp - stands in for the string space until it is built. Delete when replaced.
#include "services/strings/SortStringArray.h"
#include "services/strings/StringArray.h"
#include "services/strings/StringOps.h"
#include "services/strings/StringSpace.h"

namespace subjsort {
// Answers the string-space calls without holding any storage: start-up succeeds, queries give
// zero, null or false, and operations that would have to produce a string, an element or a
// comparison stop at a trap instruction.
bool StartStringSpace() { return true; }
// The trap does not return, so no reference has to be made up for the caller.
StringRef MakeString(std::uint32_t, std::uint16_t) { __builtin_trap(); }
void ReleaseString(StringRef) {}
// Zero agrees with the null from StringBytes: the sort's KeyOf and KeyIn ask for bytes only when
// the length is above zero.
std::uint16_t StringLength(StringRef) { return 0; }
std::uint8_t* StringBytes(StringRef) { return nullptr; }
bool ExtendString(StringRef, std::uint32_t) { return false; }
void* TakeFreeMemory(std::uint32_t) { return nullptr; }
// The old reference in `target` is overwritten without a ReleaseString, which does nothing here.
void AssignFresh(StringRef& target, StringRef fresh) { target = fresh; }
void AssignCopy(StringRef&, StringRef, std::uint16_t) { __builtin_trap(); }
StringSpaceFacts ExamineStringSpace() { return {}; }
bool StringSpaceIsSound() { return false; }
StringRef Concatenate(StringRef, StringRef, std::uint16_t) { __builtin_trap(); }
std::int16_t SubstringPosition(std::int16_t, StringRef, StringRef, std::uint16_t) { __builtin_trap(); }
std::uint16_t CountOccurrences(StringRef, StringRef) { __builtin_trap(); }
int CompareStrings(StringRef, StringRef) { __builtin_trap(); }
void CreateStringArray(StringArray&, std::int16_t, std::int16_t, std::uint16_t) { __builtin_trap(); }
StringRef& ArrayElement(StringArray&, std::int32_t, std::uint16_t) { __builtin_trap(); }
}  // namespace subjsort
