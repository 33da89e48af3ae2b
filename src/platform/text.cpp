/*
 * Turns a file's raw bytes into trimmed lines, and checks or masks control bytes in values read
 * from files. gf_decodeTextBytes looks at the byte-order mark: UTF-16 goes through gf_decodeUtf16,
 * which builds UTF-8 with gf_encodeUtf8, and a UTF-8 mark is stripped. gf_splitTextLines then cuts
 * the text at its line ends, and gf_trimLineEnd cleans each line; gf_textLines chains the three.
 * Bad UTF-16 units become U+FFFD, and the line of the first one feeds gf_invalidUnitsLine.
 * gf_markControlReferences rewrites XML NUL references before the XML is parsed.
 */
#include "platform/text.hpp"

#include <algorithm>
#include <cstdint>

std::string_view gf_trim(std::string_view text)
{
    constexpr std::string_view kTrimSet = " \t\n\r";
    const std::size_t first = text.find_first_not_of(kTrimSet);
    // An empty or all-blank text has no character outside the set and answers an empty view.
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kTrimSet);
    return text.substr(first, last - first + 1);
}

namespace {

bool lf_isControlByte(unsigned char c, bool lineBreaksAllowed)
{
    // A tab is always allowed; CR and LF only when the caller permits line breaks.
    if (c == '\t' || (lineBreaksAllowed && (c == '\n' || c == '\r')))
        return false;
    return c < 0x20 || c == 0x7F;
}

} // namespace

bool gf_holdsControlByte(std::string_view text, bool lineBreaksAllowed)
{
    for (const char c : text)
        if (lf_isControlByte(static_cast<unsigned char>(c), lineBreaksAllowed))
            return true;
    return false;
}

std::string gf_printableText(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || lf_isControlByte(static_cast<unsigned char>(c), false))
            c = '?';
    return out;
}

void gf_markControlReferences(std::string& xml)
{
    const std::string_view head = std::string_view(xml).substr(0, 4);
    // A NUL among the first four bytes or a UTF-16 mark means UTF-16 text, where "&#" is no byte
    // pair to search for, so the text is left alone.
    if (head.find('\0') != std::string_view::npos || head.starts_with("\xFE\xFF") || head.starts_with("\xFF\xFE"))
        return;
    std::size_t at = xml.find("&#");
    while (at != std::string::npos) {
        std::size_t pos = at + 2;
        const bool hex = pos < xml.size() && (xml[pos] == 'x' || xml[pos] == 'X');
        if (hex)
            ++pos;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        // At most eight digits are read, which keeps the value within 32 bits for hex and decimal
        // alike.
        for (; pos < xml.size() && digits < 8; ++pos, ++digits) {
            const char c = xml[pos];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0)
                break;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        }
        // Only a reference ended by ';' whose value is zero is replaced: "&#x00;" (two digits,
        // value 0) becomes the single byte 0x01, while "&#0" without ';' or "&#10;" stay.
        if (digits > 0 && pos < xml.size() && xml[pos] == ';' && value == 0) {
            xml.replace(at, pos + 1 - at, "\x01");
            // Searching resumes after the inserted byte, so the replacement is never scanned
            // again.
            at = xml.find("&#", at + 1);
        } else {
            at = xml.find("&#", at + 2);
        }
    }
}

std::string gf_encodeUtf8(char32_t cp)
{
    std::string out;
    // The branch picks the byte count by range: U+00E9 is below 0x800 and gives the two bytes 0xC3
    // 0xA9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

DecodedText gf_decodeUtf16(std::string_view bytes, bool bigEndian)
{
    DecodedText decoded;
    std::string& out = decoded.text;
    out.reserve(bytes.size());
    std::size_t firstInvalidAt = 0;
    // Counts each invalid unit and remembers where the first U+FFFD starts in the output, for the
    // line number below.
    const auto invalid = [&] {
        if (decoded.invalidUnits++ == 0)
            firstInvalidAt = out.size();
        out += gf_encodeUtf8(0xFFFD);
    };
    const auto unitAt = [&](std::size_t i) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t unit = unitAt(i);
        // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                out += gf_encodeUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        // A lone low surrogate, or a high one without a low after it, is invalid.
        if (unit >= 0xD800 && unit < 0xE000)
            invalid();
        else
            out += gf_encodeUtf8(unit);
    }
    // An odd trailing byte counts as one more invalid unit.
    if (i < bytes.size())
        invalid();
    if (decoded.invalidUnits > 0) {
        // The line the first one stands on, counted as the lines are split.
        const std::string_view before = std::string_view(out).substr(0, firstInvalidAt);
        decoded.firstInvalidLine = gf_splitTextLines(before).size();
        if (before.empty() || before.back() == '\n' || before.back() == '\r')
            ++decoded.firstInvalidLine;
    }
    return decoded;
}

DecodedText gf_decodeTextBytes(std::string_view bytes)
{
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return gf_decodeUtf16(bytes.substr(2), bytes[0] == '\xFE');
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return DecodedText{std::string(bytes)};
}

std::string gf_invalidUnitsLine(std::string_view file, const DecodedText& decoded)
{
    if (decoded.invalidUnits == 0)
        return {};
    std::string line = std::string(file) + ": line " + std::to_string(decoded.firstInvalidLine) +
                       " holds an invalid UTF-16 code unit, read as U+FFFD";
    if (decoded.invalidUnits > 1)
        line += " (and " + std::to_string(decoded.invalidUnits - 1) + " more alike)";
    return line;
}

std::vector<std::string_view> gf_splitTextLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // With no break left, find_first_of answers npos; the min clamps it so the last piece runs
        // to the text's end.
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        lines.push_back(text.substr(start, end - start));
        if (end >= text.size())
            break;
        std::size_t after = end;
        // CRs followed by an LF form one line end; otherwise only the first CR ends the line, so
        // "a\r\rb" gives "a", "" and "b".
        while (after < text.size() && text[after] == '\r')
            ++after;
        start = after < text.size() && text[after] == '\n' ? after + 1 : end + 1;
    }
    return lines;
}

std::string_view gf_trimLineEnd(std::string_view line)
{
    constexpr std::string_view kSpace = " \t\r\f\v";
    const std::size_t last = line.find_last_not_of(kSpace);
    // runStart is where the trailing whitespace run begins, or 0 for an all-whitespace line.
    const std::size_t runStart = last == std::string_view::npos ? 0 : last + 1;
    // The run is cut only when it holds a CR, FF or VT: "x  " stays as it is, "x \r" becomes "x".
    if (line.find_first_of("\r\f\v", runStart) != std::string_view::npos)
        line = line.substr(0, runStart);
    return line;
}

std::vector<std::string> gf_textLines(std::string_view bytes, DecodedText* decoded)
{
    DecodedText text = gf_decodeTextBytes(bytes);
    std::vector<std::string> lines;
    for (const std::string_view line : gf_splitTextLines(text.text))
        lines.emplace_back(gf_trimLineEnd(line));
    // The lines were copied into strings above, so moving out the text they viewed leaves them
    // intact.
    if (decoded)
        *decoded = std::move(text);
    return lines;
}
