/*
 * Collects the folders of the simulator's AI add-on objects from its two list files. add-ons.cfg
 * names packages, and each package's add-on.xml is then scanned for its SimObjects paths;
 * simobjects.cfg names the folders directly. Both files go through one section reader: lines after
 * a header are gathered until the next header and taken only when the section reads as active, and
 * the caller judges the last section after its loop. Found folders are appended to the caller's
 * vector. The count of refused lines of each list file read is kept per path for
 * lf_refusedListLines.
 */
#include "liveries/addon_packages.hpp"

#include "airports/airport_services.hpp"
#include "foundation/log.hpp"
#include "foundation/p3d_version.hpp"
#include "foundation/paths.hpp"
#include "foundation/settings.hpp"
#include "foundation/strings.hpp"
#include "foundation/text_file.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <map>
#include <mutex>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// A case-sensitive substring search, so callers list each spelling they accept.
bool lf_holdsAny(std::string_view line, std::initializer_list<std::string_view> words)
{
    for (const auto word : words)
        if (line.find(word) != std::string_view::npos)
            return true;
    return false;
}

bool lf_holdsPathKey(std::string_view line)
{
    // The word may stand anywhere in the line, the value included.
    return lf_holdsAny(line, {"Path", "PATH", "path"});
}

// The state of one list file: its sections' lines, gathered until the next
// header so that an Active line after the Path line still counts.
struct ListReading {
    // False until the first header, so lines before any section are dropped.
    bool inSection = false;
    std::vector<std::string> pending;
};

template <typename Take>
void lf_evaluateSection(ListReading& reading, Take take)
{
    // The section is active by whatever gf_isActiveValue leaves after seeing every gathered line
    // in order.
    bool active = false;
    for (const auto& line : reading.pending)
        gf_isActiveValue(active, line);
    if (active)
        for (const auto& line : reading.pending)
            take(line);
    // Cleared in both cases, so a section never leaks into the next.
    reading.pending.clear();
}

// One line of a list file: a header line starts a section, the others are
// gathered unless they hold a word of `skipped`.
template <typename Take>
void lf_parseListLine(ListReading& reading, const std::string& line, std::initializer_list<std::string_view> headers,
                      std::initializer_list<std::string_view> skipped, Take take)
{
    // A header ("[Package.3]") has no '='; a key line whose value holds the
    // word ("Path=D:\Packages\AI") stays a line of its section.
    if (lf_holdsAny(line, headers) && line.find('=') == std::string::npos) {
        // Each header judges the section gathered before it. The section after the last header is
        // judged by the caller once the lines end.
        reading.inSection = true;
        if (!reading.pending.empty())
            lf_evaluateSection(reading, take);
        return;
    }
    // A line holding a skipped word is not gathered at all, so it can never be taken.
    if (reading.inSection && !lf_holdsAny(line, skipped))
        reading.pending.push_back(line);
}

// Guards the count of refused lines from the latest read of each list file.
std::mutex g_refusedMutex;
std::map<fs::path, std::size_t> g_refusedLines;

// The lines of a list file; false after the " not found!" line.
bool lf_readListFile(const fs::path& path, const std::string& shown, std::vector<std::string>& lines)
{
    std::size_t refused = 0;
    // An empty path, given when no simulator folder was found, is not read and counts as not
    // found.
    const bool read = !path.empty() && gf_readExtTextFileToStringVector(path, lines, &refused);
    {
        std::lock_guard lock(g_refusedMutex);
        // Written even on failure, so a failed read replaces an earlier count with 0.
        g_refusedLines[path] = refused;
    }
    if (read)
        return true;
    gf_logLine(shown + " not found!");
    return false;
}

std::string lf_afterEquals(std::string_view line, bool& found)
{
    // Splits at the first '=', so the value keeps any later '='.
    const std::size_t equals = line.find('=');
    found = equals != std::string_view::npos;
    return found ? std::string(line.substr(equals + 1)) : std::string();
}

void lf_takePackagePath(const std::string& line, std::vector<std::string>& packages)
{
    bool found = false;
    const std::string text = lf_afterEquals(line, found);
    // A section line is taken only when it names a path key, has an '=' and has a value that is
    // not blank after trimming.
    if (!lf_holdsPathKey(line) || !found || gf_trim(text).empty())
        return;
    gf_logLine("path found:" + text);
    // "Path= D:\Packages\AI " logs the untrimmed text and stores "D:\Packages\AI".
    packages.emplace_back(gf_trim(text));
}

void lf_parseAddOnsCfgLine(ListReading& reading, const std::string& line, std::vector<std::string>& packages)
{
    lf_parseListLine(reading, line, {"Package", "PACKAGE"}, {"Required", "REQUIRED"},
                     [&packages](const std::string& taken) { lf_takePackagePath(taken, packages); });
}

// The simulator's own SimObjects categories, named relative to its folder.
bool lf_namesSimulatorCategory(std::string_view line)
{
    return lf_holdsAny(line, {"Airplanes", "Avatars", "Rotorcraft", "GroundVehicles", "Boats", "Animals", "Misc",
                              "Submersible", "Weapons", "Countermeasures"});
}

void lf_takeSimObjectsPath(const std::string& line, std::vector<std::string>& folders)
{
    if (!lf_holdsPathKey(line))
        return;
    bool found = false;
    const std::string value(gf_trim(lf_afterEquals(line, found)));
    // An empty path names no folder (it would scan the working folder).
    if (!found || value.empty())
        return;
    // A path outside SimObjects is taken as given, with backslashes turned into slashes off
    // Windows.
    if (line.find("SimObjects") == std::string::npos) {
        folders.push_back(lf_localPathText(value));
        return;
    }
    // A SimObjects path counts only for the simulator's own categories, joined under the install
    // folder: "Path=SimObjects\Airplanes" becomes the install folder / "SimObjects/Airplanes" off
    // Windows. A SimObjects line naming no category is dropped.
    if (lf_namesSimulatorCategory(line))
        folders.push_back(
            (fs::path(lf_localPathText(SIM_INSTALL_PATH.value())) / lf_localPathText(value)).string());
}

void lf_parseSimObjectsCfgLine(ListReading& reading, const std::string& line, std::vector<std::string>& folders)
{
    lf_parseListLine(reading, line, {"Entry", "ENTRY"}, {"Title", "Required"},
                     [&folders](const std::string& taken) { lf_takeSimObjectsPath(taken, folders); });
}

// Whether the text names a folder from a root: "/x", "\x" or "D:\x".
bool lf_isAbsolutePathText(std::string_view text)
{
    if (!text.empty() && (text.front() == '/' || text.front() == '\\'))
        return true;
    // A drive letter and colon count even without a following separator, as in "D:x".
    return text.size() >= 2 && text[1] == ':' &&
           ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Only the line right after a SimObjects line is looked at for its <Path>.
void lf_parseAddOnXmlLine(bool& armed, const std::string& line, const std::string& packageFolder,
                          std::vector<std::string>& folders)
{
    if (!armed) {
        // The SimObjects line itself only arms the reader and yields nothing.
        armed = lf_holdsAny(line, {"SimObjects", "SIMOBJECTS", "Simobjects", "simobjects"});
        return;
    }
    // Disarmed whatever follows, so only the one next line is tried.
    armed = false;
    const std::string text = gf_extractPath(line);
    // A line with no path, or one naming either of the two listed packages, yields no folder.
    if (text.empty() || lf_holdsAny(text, {"Lights Reborn", "Aerosoft Geneva Professional"}))
        return;
    gf_logLine("      Simobjects found:" + text);
    // The simulator reads a relative path inside the package's folder.
    const std::string local = lf_localPathText(text);
    // "SimObjects\Airplanes" in package "D:\Pkg" gives "D:/Pkg/SimObjects/Airplanes" off Windows.
    folders.push_back(lf_isAbsolutePathText(text) ? local
                                                  : (fs::path(lf_localPathText(packageFolder)) / local).string());
}

} // namespace

std::string lf_localPathText(std::string text)
{
#ifndef _WIN32
    // Only off Windows, where '/' is the separator and a backslashed path would read as one file
    // name.
    for (char& c : text)
        if (c == '\\')
            c = '/';
#endif
    return text;
}

fs::path lf_addOnsCfgPath()
{
    const fs::path folder = gf_simulatorFolderBelow(gf_knownFolderPath());
    // Empty when gf_simulatorFolderBelow finds no folder; lf_readListFile then reports the file as
    // not found.
    return folder.empty() ? fs::path() : folder / "add-ons.cfg";
}

fs::path lf_simObjectsCfgPath()
{
    const fs::path folder = gf_simulatorFolderBelow(platform::simulatorProgramDataFolder());
    return folder.empty() ? fs::path() : folder / "simobjects.cfg";
}

void lf_readAddOnsCfg(std::vector<std::string>& folders)
{
    const fs::path path = lf_addOnsCfgPath();
    const std::string shown = gf_listFileText(path, "add-ons.cfg", platform::kUnknownRoamingAppDataText);
    gf_logLine(fmt::format("\nReading {} for AI add-on packages...", shown));
    // The closing log counts the folders this call appended, through all the packages' add-on.xml
    // files.
    const std::size_t before = folders.size();
    std::vector<std::string> lines;
    if (lf_readListFile(path, shown, lines)) {
        ListReading reading;
        std::vector<std::string> packages;
        for (const auto& line : lines)
            lf_parseAddOnsCfgLine(reading, line, packages);
        // The last section has no header after it, so it is judged here.
        if (reading.inSection)
            lf_evaluateSection(reading,
                               [&packages](const std::string& taken) { lf_takePackagePath(taken, packages); });
        // Packages are explored only after the whole list is read, in list order.
        for (const auto& package : packages)
            lf_exploreAddOnXml(folders, package);
    }
    gf_logLine(fmt::format("{} AI add-on packages found", folders.size() - before));
}

void lf_exploreAddOnXml(std::vector<std::string>& folders, const std::string& packageFolder)
{
    const fs::path path = fs::path(lf_localPathText(packageFolder)) / "add-on.xml";
    gf_logLine("   exploring " + path.string());
    std::vector<std::string> lines;
    if (!gf_readExtTextFileToStringVector(path, lines)) {
        gf_logLine(path.string() + " not found!");
        return;
    }
    // Reset for each file, so a SimObjects line at the end of one file cannot arm the next.
    bool armed = false;
    for (const auto& line : lines)
        lf_parseAddOnXmlLine(armed, line, packageFolder, folders);
}

std::size_t lf_refusedListLines(const fs::path& path)
{
    std::lock_guard lock(g_refusedMutex);
    const auto it = g_refusedLines.find(path);
    // A path never read gives 0.
    return it == g_refusedLines.end() ? 0 : it->second;
}

void lf_readSimObjectsCfg(std::vector<std::string>& folders)
{
    const fs::path path = lf_simObjectsCfgPath();
    const std::string shown = gf_listFileText(path, "simobjects.cfg", platform::kUnknownProgramDataText);
    gf_logLine(fmt::format("\nReading {} for AI add-on packages...", shown));
    const std::size_t before = folders.size();
    std::vector<std::string> lines;
    if (lf_readListFile(path, shown, lines)) {
        ListReading reading;
        for (const auto& line : lines)
            lf_parseSimObjectsCfgLine(reading, line, folders);
        if (reading.inSection)
            lf_evaluateSection(reading,
                               [&folders](const std::string& taken) { lf_takeSimObjectsPath(taken, folders); });
    }
    gf_logLine(fmt::format("{} AI add-on packages found", folders.size() - before));
}
