#pragma once
// A small reader of Windows-style ini files ("private profile" files such as
// SimConnect.cfg, and our registry stand-in). Section and key names compare
// without regard to case, as the Windows profile functions do.

#include "platform/outside_file.hpp"
#include "platform/text.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniFile {
public:
    struct Entry {
        std::string key;   // trimmed
        std::string value; // trimmed, surrounding quotes removed
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    // Far above any real profile file (a few kilobytes); what is larger is
    // refused unread.
    static constexpr std::uint64_t kMaxFileBytes = 1024 * 1024;

    IniFile() = default;

    // Reads the file; false when it cannot be read (the object then holds
    // nothing, and loadStatus() says why: see outsideFileRefusal).
    bool load(const std::filesystem::path& path);
    const OutsideFileStatus& loadStatus() const { return m_loadStatus; }
    void parse(std::string_view text);

    const std::vector<Section>& sections() const { return m_sections; }
    // An entry whose key or value holds a control byte (a NUL cuts a path
    // short, an escape drives the terminal) is refused: it is not taken, as
    // if the file did not have it, and counted here with its section and key
    // as a line may show them. A section name with one refuses the section.
    struct Refused {
        std::string section;
        std::string key; // empty: the section itself
    };
    const std::vector<Refused>& refused() const { return m_refused; }
    // The one line naming the file and the first refused key, and the
    // first line holding an invalid UTF-16 code unit (read as U+FFFD: see
    // gf_decodeUtf16); empty when the file was taken as written.
    std::string refusedLine(const std::filesystem::path& path) const;
    const Section* findSection(std::string_view name) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

private:
    std::vector<Section> m_sections;
    std::vector<Refused> m_refused;
    DecodedText m_decoding; // without its text
    OutsideFileStatus m_loadStatus;
};

bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace platform
