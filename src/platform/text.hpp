#pragma once
// The program's one trim, and its one way from a text file's bytes to lines.
// They live at the bottom of the layers so that the platform's own readers
// (the ini files behind the registry) read as the rest of the program does;
// foundation/strings.hpp passes the trim on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text without leading and trailing blanks, tabs, line feeds and
// carriage returns; a view into the text given.
std::string_view gf_trim(std::string_view text);

// Whether a value read from a file holds a byte that must never reach a
// terminal, a path or a saved file: a C0 control byte other than the tab (a
// NUL cuts a path short, an escape drives the terminal) or DEL. Line breaks
// count unless lineBreaksAllowed (XML text may span lines).
bool gf_holdsControlByte(std::string_view text, bool lineBreaksAllowed = false);

// The text as a line may quote it: each control byte becomes '?'.
std::string gf_printableText(std::string_view text);

// In 8-bit XML text (UTF-8 or another byte encoding; UTF-16 is left as it
// is): every character reference to a NUL ("&#0;", "&#x0;") becomes the one
// byte 0x01. The XML reader would otherwise cut the value short at it,
// unseen, where the byte is seen and refused with its key after the reading.
// Other control references the reader keeps as the byte they name: refused
// the same way, and written back as the same reference.
void gf_markControlReferences(std::string& xml);

// One code point as UTF-8 bytes.
std::string gf_encodeUtf8(char32_t cp);

// UTF-16 bytes of a file (without its mark) as UTF-8, for every reader of a
// file written by other tools. An invalid code unit (a lone surrogate, as a
// pair cut in two leaves it, or an odd last byte) becomes U+FFFD and the
// decoding goes on to the end: one damaged character never costs the lines
// after it. (What must round-trip uses the strict gf_utf16ToUtf8.)
struct DecodedText {
    std::string text;
    std::size_t invalidUnits = 0;
    std::size_t firstInvalidLine = 0; // 1-based line of the first, 0: none
};
DecodedText gf_decodeUtf16(std::string_view bytes, bool bigEndian);
// A file's bytes as UTF-8 text by their mark: UTF-16 of either byte order
// decoded as above, a UTF-8 mark dropped, anything else taken as it is.
DecodedText gf_decodeTextBytes(std::string_view bytes);
// "{file}: line {n} holds an invalid UTF-16 code unit, read as U+FFFD" and
// how many more; empty when there was none.
std::string gf_invalidUnitsLine(std::string_view file, const DecodedText& decoded);

// The lines of a text, as Windows tools end them: LF, CR LF and CR CR LF (a
// CR LF file that a tool turned into CR LF once more) are one line end each,
// and a CR not followed by CRs and a line feed ends a line by itself (old
// Mac editors). A last line without a line end counts, an empty piece after
// the last line end does not. Views into the text.
std::vector<std::string_view> gf_splitTextLines(std::string_view text);

// CRs, form feeds and vertical tabs that an editor left at a line's end,
// with the blanks and tabs among them, are no part of its value: such a run
// is dropped. Blanks and tabs alone stay, as the line has them (its readers
// trim what they take).
std::string_view gf_trimLineEnd(std::string_view line);

// A file's bytes as its readers take them: decoded (gf_decodeTextBytes),
// split (gf_splitTextLines) and each line's end trimmed (gf_trimLineEnd).
std::vector<std::string> gf_textLines(std::string_view bytes, DecodedText* decoded = nullptr);
