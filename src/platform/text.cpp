#include "platform/text.hpp"

#include <cstdint>

std::string_view gf_trim(std::string_view text)
{
    constexpr std::string_view kTrimSet = " \t\n\r";
    const std::size_t first = text.find_first_not_of(kTrimSet);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kTrimSet);
    return text.substr(first, last - first + 1);
}

namespace {

bool lf_isControlByte(unsigned char c, bool lineBreaksAllowed)
{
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
        if (digits > 0 && pos < xml.size() && xml[pos] == ';' && value == 0) {
            xml.replace(at, pos + 1 - at, "\x01");
            at = xml.find("&#", at + 1);
        } else {
            at = xml.find("&#", at + 2);
        }
    }
}

std::string gf_encodeUtf8(char32_t cp)
{
    std::string out;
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
