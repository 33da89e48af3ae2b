/*
 * Reads an ini file into sections of key/value entries, kept in file order, and answers lookups by
 * section and key, comparing names without regard to ASCII case. load reads the bytes through
 * readOutsideFile, decodes them with gf_decodeTextBytes and hands the text to parse, which
 * rebuilds m_sections and m_refused. The decoding record is kept so that refusedLine can report
 * invalid code units in the same line as refused entries. findSection and value search the parsed
 * sections in file order and take the first match.
 */
#include "platform/ini_file.hpp"

#include "platform/text.hpp"

#include <cstdint>
#include <string>

namespace platform {

namespace {

// Only ASCII A to Z are folded; bytes of other letters, such as UTF-8 sequences, compare as they
// are, so "É" and "é" differ.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

// Sizes are compared first, so "Key" and "keys" differ at once; only then is each byte pair folded
// and compared.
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
    // All three are reset before the read, so a failed load leaves no sections, refusals or
    // decoding from an earlier file, and m_loadStatus alone says why.
    m_sections.clear();
    m_refused.clear();
    m_decoding = DecodedText{};
    std::string bytes;
    m_loadStatus = readOutsideFile(path, kMaxFileBytes, bytes);
    if (!m_loadStatus.ok())
        return false;
    // Notepad's "Unicode" is UTF-16 with a byte-order mark: read as every
    // text file is.
    DecodedText decoded = gf_decodeTextBytes(bytes);
    parse(decoded.text);
    // The text is dropped once parsed; refusedLine needs only the decoding's record of invalid
    // units.
    decoded.text.clear();
    m_decoding = std::move(decoded);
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
    // Lines split and their ends trimmed as every text file's are: a form
    // feed an editor left after a value ends its line here as anywhere.
    for (const std::string_view whole : gf_splitTextLines(text)) {
        std::string_view line = gf_trim(gf_trimLineEnd(whole));
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // A line with '[' but no ']' is skipped without clearing current, so the keys after it
        // still go to the section before it.
        if (line.front() == '[') {
            const auto close = line.find(']');
            if (close == std::string_view::npos)
                continue;
            const std::string_view name = gf_trim(line.substr(1, close - 1));
            // current is cleared before the control-byte check, so entries under a refused section
            // name are dropped, not added to the section before it.
            current = nullptr;
            if (gf_holdsControlByte(name)) {
                m_refused.push_back(Refused{gf_printableText(name), {}});
                continue;
            }
            // Repeated headers merge: "[Sim]" and later "[SIM]" add to one section, which keeps
            // its first spelling.
            for (auto& s : m_sections)
                if (equalsNoCase(s.name, name))
                    current = &s;
            if (!current) {
                m_sections.push_back(Section{std::string(name), {}});
                current = &m_sections.back();
            }
            continue;
        }
        // Entries before any section header, or after a refused one, are dropped.
        if (!current)
            continue;
        if (gf_holdsControlByte(line)) {
            // The refused key is what precedes '=' (the whole line when there is none), trimmed
            // and made printable for the log.
            m_refused.push_back(Refused{current->name, gf_printableText(gf_trim(line.substr(0, line.find('='))))});
            continue;
        }
        const auto eq = line.find('=');
        std::string_view key = gf_trim(line.substr(0, eq));
        // A line without '=' becomes a key with an empty value.
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : gf_trim(line.substr(eq + 1));
        // Only a matching pair is removed: "a" in double quotes gives a, while a value opening
        // with a double quote and closing with a single one stays as written; a lone quote (size
        // 1) is kept.
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        current->entries.push_back(Entry{std::string(key), std::string(value)});
    }
}

std::string IniFile::refusedLine(const std::filesystem::path& path) const
{
    // When there is also a decoding line, its first path-length-plus-two characters are cut when
    // the two are joined, so the path is said once at the start.
    std::string line = gf_invalidUnitsLine(path.string(), m_decoding);
    if (m_refused.empty())
        return line;
    const Refused& first = m_refused.front();
    std::string refused = path.string() + ": ";
    // Only the first refusal is named: three refused keys add "(and 2 more refused alike)".
    refused += first.key.empty() ? "section [" + first.section + "] refused: its name holds a control byte"
                                 : first.key + " in [" + first.section + "] refused: its value holds a control byte";
    if (m_refused.size() > 1)
        refused += " (and " + std::to_string(m_refused.size() - 1) + " more refused alike)";
    // One line for the file: a changed character and a refused value alike
    // are what the file holds other than as written.
    return line.empty() ? refused : refused + "; " + line.substr(path.string().size() + 2);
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
    // The first entry matching the key wins; a repeat later in the section is never returned.
    for (const auto& e : s->entries)
        if (equalsNoCase(e.key, key))
            return e.value;
    return std::nullopt;
}

} // namespace platform
