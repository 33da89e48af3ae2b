#pragma once
// The program's one trim. It lives at the bottom of the layers so that the
// platform's own readers (the ini files behind the registry) trim as the
// rest of the program does; foundation/strings.hpp passes it on.

#include <string>
#include <string_view>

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
