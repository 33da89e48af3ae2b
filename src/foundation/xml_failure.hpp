#pragma once
// How a failed XML parse is said to the user who mends the file.

#include <pugixml.hpp>

#include <string>
#include <string_view>

// The XML library's description of a failed parse of `text`, with the line
// where it stopped when the text was parsed as it is (UTF-8): the user looks
// for lines, not for byte offsets. "Start-end tags mismatch at line 5".
std::string gf_xmlFailureText(const pugi::xml_parse_result& result, std::string_view text);
