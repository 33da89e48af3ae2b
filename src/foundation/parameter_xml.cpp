#include "foundation/parameter_xml.hpp"

#include "foundation/text_file.hpp"
#include "platform/text.hpp"

#include <fmt/format.h>

#include <limits>

namespace {

bool lf_appendParameter(pugi::xml_node node, std::string_view name, const std::string& value)
{
    pugi::xml_node element = node.append_child(kParameterElement);
    if (!element)
        return false;
    pugi::xml_attribute nameAttribute = element.append_attribute(kParameterName);
    pugi::xml_attribute valueAttribute = element.append_attribute(kParameterValue);
    if (!nameAttribute || !valueAttribute)
        return false;
    // The name is copied into a std::string because a string_view need not end in a null byte, and
    // set_value takes a C string.
    return nameAttribute.set_value(std::string(name).c_str()) && valueAttribute.set_value(value.c_str());
}

// Shared by the string and integer getters: empty when the element is missing, its value is
// refused, or it has no "value" attribute.
std::optional<std::string> lf_valueOf(const pugi::xml_node& doc, std::string_view name)
{
    pugi::xml_node node = gf_findParameterNode(doc, name);
    if (!node || gf_holdsRefusedValue(node))
        return std::nullopt;
    pugi::xml_attribute value = node.attribute(kParameterValue);
    if (!value)
        return std::nullopt;
    return std::string(value.value());
}

} // namespace

// ---- text rules ----------------------------------------------------------------

bool gf_parseBoolText(std::string_view text)
{
    // Only the first character decides: "1", "true" and "Yes" give true; "0", "no" and " true"
    // (leading blank) give false.
    if (text.empty())
        return false;
    const char c = text.front();
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

std::int32_t gf_parseIntText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate in 64 bits and stop growing past the 32-bit range: any
    // longer number saturates instead of wrapping.
    constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    // Digits stop at the first non-digit: "12ab" gives 12, "abc" gives 0, and "- 5" gives 0
    // because the blank after the sign ends the number.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    // The cap of 2^31 lets the negative side reach the minimum exactly: "-2147483648" gives
    // magnitude 2147483648 and is returned as is, while "2147483648" gives the same magnitude and
    // is clamped to 2147483647 below.
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

// ---- element helpers ---------------------------------------------------------

pugi::xml_node gf_findParameterNode(const pugi::xml_node& doc, std::string_view name)
{
    // The query "/parameters/parameter[@name=...]" walked by hand: no XPath
    // text is built from a name, so no name can break the query.
    pugi::xml_node top = doc.root();
    // doc.root() means that any node passed in, even a child, searches from the top of its
    // document; several <parameters> roots are searched in turn.
    for (pugi::xml_node root = top.child(kParametersRoot); root; root = root.next_sibling(kParametersRoot)) {
        for (pugi::xml_node node = root.child(kParameterElement); node; node = node.next_sibling(kParameterElement)) {
            if (std::string_view(node.attribute(kParameterName).value()) == name)
                return node;
        }
    }
    return {};
}

// A null node gives false, so a caller that needs to tell a missing element apart checks the node
// first.
bool gf_holdsRefusedValue(const pugi::xml_node& node)
{
    // Line breaks are text in XML; the reader makes blanks of them anyway.
    return node && (gf_holdsControlByte(node.attribute(kParameterValue).value(), true) ||
                    gf_xmlRefused(node, kParameterValue));
}

bool gf_appendBoolParameter(pugi::xml_node node, std::string_view name, bool value)
{
    return lf_appendParameter(node, name, value ? "true" : "false");
}

bool gf_appendIntParameter(pugi::xml_node node, std::string_view name, std::int64_t value)
{
    return lf_appendParameter(node, name, fmt::format("{}", value));
}

bool gf_appendStringParameter(pugi::xml_node node, std::string_view name, std::string_view value)
{
    return lf_appendParameter(node, name, std::string(value));
}

// The refusal check runs before parsing, so a present but unreadable value such as "abc" yields 0,
// not empty.
std::optional<std::int32_t> gf_getIntParameterFromDoc(const pugi::xml_node& doc, std::string_view name)
{
    if (auto text = lf_valueOf(doc, name))
        return gf_parseIntText(*text);
    return std::nullopt;
}

std::optional<std::string> gf_getStringParameterFromDoc(const pugi::xml_node& doc, std::string_view name)
{
    return lf_valueOf(doc, name);
}

// A present element without a "value" attribute gives false here, because pugixml reads a missing
// attribute as an empty string, while lf_valueOf would give empty.
std::optional<bool> gf_getBoolParameterFromDoc(const pugi::xml_node& doc, std::string_view name)
{
    pugi::xml_node node = gf_findParameterNode(doc, name);
    // A refused value is no missing one, which reads as false.
    if (!node || gf_holdsRefusedValue(node))
        return std::nullopt;
    return gf_parseBoolText(node.attribute(kParameterValue).value());
}
