// Texts.h - the program's fixed texts, each stored as a byte count and its bytes.
#pragma once

#include <cstdint>

namespace subjsort {

struct Text {
    std::uint8_t length;
    const char* bytes;
};

// Builds a Text from a literal, counting its bytes at compile time.
template <std::uint8_t N>
constexpr Text MakeText(const char (&literal)[N]) { return Text{N - 1, literal}; }

namespace text {
inline constexpr Text Subj = MakeText("SUBJ");
inline constexpr Text Banner = MakeText("SORTING SUBJ.TXT TO SUBJ.WRK");
inline constexpr Text Dot = MakeText(".");
inline constexpr Text TxtExtension = MakeText(".TXT");
inline constexpr Text WorkName = MakeText("SUBJ.WRK");
inline constexpr Text SortModeA = MakeText("A");
inline constexpr Text File = MakeText("File ");
inline constexpr Text NoInformation = MakeText(" contains no information!");
inline constexpr Text TooManyLines =
    MakeText("Sorry, your .MAP file has too many lines for this program to handle.");
inline constexpr Text CausedAnError = MakeText("The program caused an Error");
inline constexpr Text Exclamation = MakeText("!");
inline constexpr Text PressAnyKey = MakeText("Press any key to continue...");
}  // namespace text

// A fresh string holding `text`, made at `location` (errors 7 or 14 there).
std::uint16_t CopyText(const Text& text, std::uint16_t location);
// The same, remembered as a temporary of the running statement.
std::uint16_t TemporaryText(const Text& text, std::uint16_t location);

}  // namespace subjsort
