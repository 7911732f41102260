// Glyphs.h - each byte's code page 437 glyph, as Unicode and as UTF-8 text.
#pragma once

#include <cstdint>
#include <string>

namespace subjsort::hosted {

// Each byte's glyph as a Unicode code point; byte 0 shows as a blank, and no
// byte is a control.
extern const std::uint16_t kCodePage437[256];

// The byte's glyph as UTF-8 in `bytes`; returns how many (1 to 3).
constexpr int kLongestGlyph = 3;
int GlyphBytes(std::uint8_t character, char bytes[kLongestGlyph]);
// Appends the byte's glyph to `out` as UTF-8.
void AppendGlyph(std::string& out, std::uint8_t character);
// A blank or a no-break space: nothing a reader would see.
inline bool IsBlankGlyph(std::uint8_t character) {
    return kCodePage437[character] == 0x20 || kCodePage437[character] == 0xA0;
}

}  // namespace subjsort::hosted
