#include "platform/text.hpp"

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
