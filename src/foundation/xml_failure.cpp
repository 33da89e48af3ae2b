#include "foundation/xml_failure.hpp"

#include <fmt/format.h>

#include <algorithm>

std::string gf_xmlFailureText(const pugi::xml_parse_result& result, std::string_view text)
{
    std::string said = result.description();
    // The offset counts the parser's own characters: after a conversion
    // (UTF-16, Latin-1) it is no place in the bytes read.
    const bool parsed = result.status != pugi::status_ok && result.status != pugi::status_file_not_found &&
                        result.status != pugi::status_io_error && result.status != pugi::status_out_of_memory &&
                        result.status != pugi::status_internal_error;
    if (!parsed || result.encoding != pugi::encoding_utf8 || result.offset < 0)
        return said;
    const std::size_t end = std::min(text.size(), static_cast<std::size_t>(result.offset));
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
    return fmt::format("{} at line {}", said, line);
}
