/*
 * Builds the registration-code map from the AIG XML file and the user's offline .txt files, each
 * code tied to a livery title found by lf_findLiveryTitle. gf_processRegcodeFiles clears only
 * regcodeMessages, reads the XML file if it exists, then reads every .txt file of the offline
 * folder in sorted order and writes the messages to OfflineRegcodes.txt. Every code passes through
 * lf_enterRegcode, where a later title for a known code replaces the earlier one, so later sources
 * win. Special codes also put their title in specialLiveries and specialTitles.
 * lf_checkInlineRegcodeClashes separately adds the scanned liveries' own codes and writes the ones
 * already taken to an errors file.
 */
#include "liveries/regcodes.hpp"

#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/strings.hpp"
#include "foundation/text_file.hpp"
#include "liveries/scanned_liveries.hpp"
#include "refdata/aircraft_record.hpp"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <system_error>

namespace fs = std::filesystem;

namespace tzo {

// Code to title; gf_processRegcodeFiles does not clear it, so entries from before stay.
TextMap<TitleView> regcodeLiveries;
// Gets one entry for each special code, so a title can appear several times; specialTitles holds
// each title once.
std::vector<TitleView> specialLiveries;
std::unordered_set<TitleView> specialTitles;
// Lines for OfflineRegcodes.txt, cleared at the start of each gf_processRegcodeFiles.
std::vector<std::string> regcodeMessages;

namespace {

// A limit in bytes, not characters.
constexpr std::size_t kMaxRegcodeBytes = 12;
constexpr const char* kOfflineResultName = "OfflineRegcodes.txt";
constexpr const char* kInlineClashName = "InlineRegcodes.txt";

const char* lf_plural(std::int32_t count)
{
    return count == 1 ? "" : "s";
}

// E.g. 3 added, 1 replaced, 0 special gives "<path>: 3 new regcodes added, 1 regcode replaced".
std::string lf_summaryLine(const fs::path& path, const RegcodeCounters& counters)
{
    std::string line = fmt::format("{}: {} new regcode{} added", path.string(), counters.added,
                                   lf_plural(counters.added));
    if (counters.replaced >= 1)
        line += fmt::format(", {} regcode{} replaced", counters.replaced, lf_plural(counters.replaced));
    if (counters.special >= 1)
        line += fmt::format(", {} regcode{} defined as special", counters.special, lf_plural(counters.special));
    return line;
}

// where only names the source in the length message.
void lf_enterRegcode(const std::string& code, TitleView title, bool special, std::string_view where,
                     RegcodeCounters& counters)
{
    // An empty code or one over 12 bytes is refused and counted nowhere.
    if (code.empty() || code.size() > kMaxRegcodeBytes) {
        regcodeMessages.push_back(fmt::format("{}wrong regcode length \"{}\" in {}", g_logMarker, code, where));
        return;
    }
    // A new code, or a known code for the same title, counts as added; a known code for another
    // title is moved to this title and counted as replaced.
    auto [it, inserted] = regcodeLiveries.try_emplace(code, title);
    if (inserted || it->second == title) {
        ++counters.added;
    } else {
        regcodeMessages.push_back(
            fmt::format("   regcode {} for \"{}\", instead of for \"{}\"", code, title, it->second));
        it->second = title;
        ++counters.replaced;
    }
    // Counted even when the code was replaced, so specialLiveries may get the same title again.
    if (special) {
        specialLiveries.push_back(title);
        specialTitles.insert(title);
        ++counters.special;
    }
}

void lf_readErrorMessage(const fs::path& path, const std::exception& e)
{
    regcodeMessages.push_back(
        fmt::format("{} Error in reading regcode file {}, what: {}", g_logMarker, path.string(), e.what()));
}

// Offline lines read "title;codes" or "title;codes;#".
void lf_handleOfflineLine(const std::string& line, const fs::path& file, RegcodeCounters& counters)
{
    if (line.empty())
        return;
    const auto fields = gf_splitSemicolon(line);
    if (fields.size() == 1)
        return; // a title not to use, read before the scan
    // Over three fields goes both to the results file and to the log.
    if (fields.size() > 3) {
        regcodeMessages.push_back(fmt::format("{}{} wrong format: {}", g_logMarker, file.string(), line));
        gf_logLineMarked(fmt::format("{} wrong format: {}", file.string(), line));
        return;
    }
    const TitleView title = lf_findLiveryTitle(fields[0]);
    if (title.empty())
        return; // the same files serve installations without this livery
    const auto codes = gf_splitRegcodes(fields[1]);
    if (codes.empty())
        return;
    bool special = false;
    // A third field other than "#" drops the whole line silently.
    if (fields.size() == 3) {
        if (fields[2] != "#")
            return;
        special = true;
    }
    // A line with one code makes that code special, so "T;N1" is special while "T;N1,N2" is
    // special only with "#".
    const bool singleCode = codes.size() == 1;
    for (const auto& code : codes)
        lf_addOfflineRegcode(code, title, special, singleCode, file, counters);
}

} // namespace

// Returns the folder's regular files whose extension is .txt in any ASCII case, sorted by path.
std::vector<fs::path> gf_listRegcodeFiles(const fs::path& folder)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        std::error_code statusError;
        // An entry whose status cannot be read counts as no regular file and is skipped.
        if (!it->is_regular_file(statusError))
            continue;
        std::string extension = it->path().extension().string();
        for (auto& c : extension)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (extension == ".TXT")
            files.push_back(it->path());
    }
    // A folder that cannot be listed (a file in its place, no permission)
    // costs its files, said once; the start goes on.
    if (ec && ec != std::errc::no_such_file_or_directory)
        gf_logLineMarked(fmt::format("{} not read: {}", folder.string(), ec.message()));
    // Windows lists a folder in name order; later files win, so the order
    // must not depend on the file system.
    std::sort(files.begin(), files.end());
    return files;
}

// A blank or whitespace-only text gives an empty list.
std::vector<std::string> gf_splitRegcodes(std::string_view text)
{
    // An empty list names no code at all (not one empty code).
    if (gf_trim(text).empty())
        return {};
    return gf_splitComma(text);
}

// XML entries name their title as the source in messages.
void lf_addRegcode(const std::string& code, TitleView title, bool special, RegcodeCounters& counters)
{
    lf_enterRegcode(code, title, special, title, counters);
}

// A line with a single code makes that code special.
void lf_addOfflineRegcode(const std::string& code, TitleView title, bool special, bool singleCode,
                          const fs::path& file, RegcodeCounters& counters)
{
    lf_enterRegcode(code, title, special || singleCode, file.string(), counters);
}

// Each scanned livery with a code is tied to its title. A code not yet known is added to
// regcodeLiveries, and one already tied to another title is listed as a clash, leaving the map
// unchanged.
void lf_checkInlineRegcodeClashes()
{
    std::vector<std::string> clashes;
    for (const auto& livery : scannedLiveries) {
        if (livery.atcid.empty())
            continue;
        const TitleView title = lf_findLiveryTitle(livery.title);
        if (title.empty()) {
            gf_logLineMarked(fmt::format("sys error: livery \"{}\" for a [{}] with regcode {} not available",
                                         livery.title, gf_formatAirlineType(livery), livery.atcid));
            continue;
        }
        auto [it, inserted] = regcodeLiveries.try_emplace(livery.atcid, title);
        if (!inserted && it->second != title)
            clashes.push_back(fmt::format("[{}] {} \"{}\" => in use by \"{}\"", gf_formatAirlineType(livery),
                                          livery.atcid, livery.title, it->second));
    }
    if (clashes.empty())
        return;
    // A folder that cannot be made fails the write, which says why.
    std::error_code folderError;
    // Its error is left to the write.
    fs::create_directories(g_outputErrorsFolder, folderError);
    const fs::path file = g_outputErrorsFolder / kInlineClashName;
    std::error_code error;
    // A failed write is reported with the clash count.
    if (!gf_writeLinesToFile(clashes, file, error)) {
        gf_saySaveFailure(fmt::format("{} in-line regcode clashes: ", clashes.size()), file, error);
        return;
    }
    gf_logLineMarked(fmt::format("{} in-line regcode clashes, see \"{}\"", clashes.size(), file.string()));
}

void lf_readAigRegcodes()
{
    lf_readAigRegcodes(g_aigRegcodesPath);
}

// Expects a root element AIG-regcodes holding livery elements with title, reg and special
// attributes; without that root no livery is read, and the summary shows zero.
void lf_readAigRegcodes(const fs::path& path)
{
    regcodeMessages.push_back("Processing " + path.string());
    try {
        pugi::xml_document doc;
        // A file that does not load enters no code and writes no summary line.
        if (std::string cause; !gf_loadXmlFile(doc, path, cause)) {
            regcodeMessages.push_back(
                fmt::format("{} Failed to load regcode file {}: {}", g_logMarker, path.string(), cause));
            return;
        }
        RegcodeCounters counters;
        const pugi::xml_node entries = doc.child("AIG-regcodes");
        for (pugi::xml_node entry = entries.child("livery"); entry; entry = entry.next_sibling("livery")) {
            const TitleView title = lf_findLiveryTitle(entry.attribute("title").value());
            if (title.empty())
                continue;
            // A refused reg or special leaves the livery's codes out (said at
            // the loading): no code is entered on a guess.
            if (gf_xmlRefused(entry, "reg") || gf_xmlRefused(entry, "special"))
                continue;
            const auto codes = gf_splitRegcodes(entry.attribute("reg").value());
            if (codes.empty())
                continue; // a title not to use, read before the scan
            // A missing special attribute counts as false.
            const bool special = entry.attribute("special").as_bool(false);
            for (const auto& code : codes)
                lf_addRegcode(code, title, special, counters);
        }
        regcodeMessages.push_back(lf_summaryLine(path, counters));
    } catch (const std::exception& e) {
        lf_readErrorMessage(path, e);
    }
}

void lf_readOfflineRegcodeFiles()
{
    lf_readOfflineRegcodeFiles(g_myRegcodesFolder);
}

void lf_readOfflineRegcodeFiles(const fs::path& folder)
{
    regcodeMessages.push_back("Processing files in " + folder.string());
    // Each file has its own try and counters, so a failing file costs only itself.
    for (const auto& file : gf_listRegcodeFiles(folder)) {
        try {
            // Written by the user in whatever editor: a byte-order mark or
            // UTF-16 must not cost a line or the whole file.
            std::vector<std::string> lines;
            RegcodeCounters counters;
            // A file that is not read still gets a summary line showing zero.
            if (gf_readExtTextFileToStringVector(file, lines))
                for (const auto& line : lines)
                    lf_handleOfflineLine(line, file, counters);
            regcodeMessages.push_back(lf_summaryLine(file, counters));
        } catch (const std::exception& e) {
            lf_readErrorMessage(file, e);
        }
    }
}

void gf_processRegcodeFiles()
{
    regcodeMessages.clear();
    std::error_code ec;
    if (fs::exists(g_aigRegcodesPath, ec))
        lf_readAigRegcodes();
    // A folder that cannot be looked into is said by its listing.
    if (fs::is_directory(g_myRegcodesFolder, ec)) {
        std::error_code emptyError;
        // Read when the folder has entries, or when its emptiness cannot be checked, so the
        // listing says why.
        if (!fs::is_empty(g_myRegcodesFolder, emptyError) || emptyError)
            lf_readOfflineRegcodeFiles();
    }

    const fs::path result = g_outputInfoFolder / kOfflineResultName;
    // One that cannot be removed cannot be replaced either: the write says so.
    fs::remove(result, ec);
    // Empty only when neither source was read; then the old result file is removed and no new one
    // is written.
    if (!regcodeMessages.empty()) {
        std::error_code error;
        if (gf_writeLinesToFile(regcodeMessages, result, error))
            gf_logLine(
                fmt::format("Offline regcode files processed, results can be found in \"{}\"", result.string()));
        else
            gf_saySaveFailure("Offline regcode files processed: ", result, error);
    }
    // Counts entries, so a title with several special codes counts once for each.
    if (!specialLiveries.empty())
        gf_logLine(fmt::format("{} special liveries", specialLiveries.size()));
}

} // namespace tzo
