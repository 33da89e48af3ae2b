#include "platform/ini_file.hpp"

#include "platform/text.hpp"

#include <cstdint>
#include <string>

namespace platform {

namespace {

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Notepad's "Unicode" is UTF-16 with a byte-order mark: read as UTF-8. A
// lone surrogate becomes U+FFFD, as Windows' profile functions show it.
std::string lf_utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size());
    const auto unitAt = [&](std::size_t i) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<std::uint32_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
    };
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        std::uint32_t unit = unitAt(i);
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                out += gf_encodeUtf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit < 0xE000)
            unit = 0xFFFD;
        out += gf_encodeUtf8(unit);
    }
    return out;
}

} // namespace

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

bool IniFile::load(const std::filesystem::path& path)
{
    m_sections.clear();
    std::string text;
    m_loadStatus = readOutsideFile(path, kMaxFileBytes, text);
    if (!m_loadStatus.ok())
        return false;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
        text = lf_utf16ToUtf8(text, text[0] == '\xFE');
    parse(text);
    return true;
}

void IniFile::parse(std::string_view text)
{
    m_sections.clear();
    m_refused.clear();
    // A UTF-8 mark at the start would otherwise become part of the first name.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    Section* current = nullptr;
    size_t pos = 0;
    while (pos <= text.size()) {
        // CR LF, CR CR LF and a CR alone end a line as LF does; the empty
        // lines between them are passed over.
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = gf_trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string_view::npos)
                continue;
            const std::string_view name = gf_trim(line.substr(1, close - 1));
            current = nullptr;
            if (gf_holdsControlByte(name)) {
                m_refused.push_back(Refused{gf_printableText(name), {}});
                continue;
            }
            for (auto& s : m_sections)
                if (equalsNoCase(s.name, name))
                    current = &s;
            if (!current) {
                m_sections.push_back(Section{std::string(name), {}});
                current = &m_sections.back();
            }
            continue;
        }
        if (!current)
            continue;
        if (gf_holdsControlByte(line)) {
            m_refused.push_back(Refused{current->name, gf_printableText(gf_trim(line.substr(0, line.find('='))))});
            continue;
        }
        const auto eq = line.find('=');
        std::string_view key = gf_trim(line.substr(0, eq));
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : gf_trim(line.substr(eq + 1));
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        current->entries.push_back(Entry{std::string(key), std::string(value)});
    }
}

std::string IniFile::refusedLine(const std::filesystem::path& path) const
{
    if (m_refused.empty())
        return {};
    const Refused& first = m_refused.front();
    std::string line = path.string() + ": ";
    line += first.key.empty() ? "section [" + first.section + "] refused: its name holds a control byte"
                              : first.key + " in [" + first.section + "] refused: its value holds a control byte";
    if (m_refused.size() > 1)
        line += " (and " + std::to_string(m_refused.size() - 1) + " more refused alike)";
    return line;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const
{
    for (const auto& s : m_sections)
        if (equalsNoCase(s.name, name))
            return &s;
    return nullptr;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const
{
    const Section* s = findSection(section);
    if (!s)
        return std::nullopt;
    for (const auto& e : s->entries)
        if (equalsNoCase(e.key, key))
            return e.value;
    return std::nullopt;
}

} // namespace platform
