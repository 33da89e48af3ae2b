/*
 * Scans add-on scenery folders for airports, collecting the scan's log lines under a mutex and
 * writing them to a log file afterwards. It then lists the four-character XML files in my_ORBX and
 * my_thirdparty, and copies those whose stock file has a quality factor into a fresh
 * offline-learning folder. The folder is removed again when nothing was copied. Counters are reset
 * at the start of each scan, and addonAirportsFound alone decides the result. An optional repaint
 * callback is called whenever the ORBX done flag changes.
 */
#include "airports/airport_scan.hpp"

#include "airports/airport_file.hpp"
#include "airports/airport_services.hpp"
#include "airports/bgl_walk.hpp"
#include "airports/generated_airport.hpp"
#include "airports/scenery_lists.hpp"
#include "foundation/app_hooks.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/text_file.hpp"
#include "foundation/settings.hpp"
#include "refdata/publishers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace fs = std::filesystem;

// Stays true until a scan finds ORBX files that are not all done.
std::atomic<bool> orbxAirportsDone{true};

namespace {
std::mutex airportScanLogMutex;
std::vector<std::string> airportScanLog;
// A plain function pointer, null while none is installed.
std::atomic<AirportScanRepaint> scanRepaint{nullptr};

void repaintCounts()
{
    if (const AirportScanRepaint repaint = scanRepaint.load())
        repaint();
}

std::string zipLine()
{
    return fmt::format("zip folder \"{}\", and mail to \"{}\" please!\\n", g_toBeLearnedFolder.string(),
                       kSupportMailAddress);
}

// Copies the stems that need offline learning; returns {copied, done}.
std::pair<int, int> copyForLearning(const std::vector<std::string>& stems, const fs::path& source, bool orbx)
{
    int copied = 0;
    int done = 0;
    for (const std::string& s : stems) {
        // A stem whose stock file has no quality value counts as done without being copied.
        if (!gf_stockApfHasQuality(s)) {
            ++done;
            continue;
        }
        const fs::path from = source / (s + ".xml");
        const fs::path to = g_toBeLearnedFolder / (s + ".xml");
        std::error_code copyError;
        if (!gf_copyFileAtomically(from, to, copyError)) {
            gf_saySaveFailure(orbx ? fmt::format("failed to copy {}: ", from.string())
                                   : fmt::format("\"{}\" failed to copy: ", from.string()),
                              to, copyError);
            continue;
        }
        gf_logLine(fmt::format("{} copied to {}", s, to.string()));
        ++copied;
        std::error_code ec;
        // The source is removed only when a same-named .txt sits beside it. A failed removal is
        // logged, but the copy still counts.
        if (fs::exists(source / (s + ".txt"), ec) && !fs::remove(from, ec) && ec)
            gf_logLineMarked(fmt::format("{} not removed: {}", from.string(), ec.message()));
    }
    return {copied, done};
}

// TO_BE_LEARNED_OFFLINE and all in it gone; what stays is said with its cause.
void lf_removeLearnFolder()
{
    std::error_code ec;
    // remove_all on a missing folder reports no error.
    fs::remove_all(g_toBeLearnedFolder, ec);
    if (ec)
        gf_logLineMarked(fmt::format("{} not removed: {}", g_toBeLearnedFolder.string(), ec.message()));
}

bool lf_makeLearnFolder()
{
    return gf_makeFolderOrSay(g_toBeLearnedFolder, "no airport copied for offline learning");
}

} // namespace

void gf_listXmlFiles(const fs::path& folder, std::vector<std::string>& names)
{
    names.clear();
    names.reserve(512);
    // A folder the scan did not create (no airport found) lists nothing.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string ext = it->path().extension().string();
        // The extension is compared in upper case, so ".xml" and ".XML" both match.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
        std::string stem = it->path().stem().string();
        // Only four-character stems are taken.
        if (ext == ".XML" && stem.size() == 4)
            names.push_back(std::move(stem));
    }
    // The order Windows lists its folders in, on every platform: the copies
    // and their log lines come in the same order everywhere.
    std::sort(names.begin(), names.end());
}

void gf_installAirportScanRepaint(AirportScanRepaint repaint)
{
    scanRepaint.store(repaint);
}

// Called from the BGL reading, which may run on any thread, hence the lock.
void gf_addAirportScanLogLine(std::string_view text)
{
    const std::lock_guard lock(airportScanLogMutex);
    airportScanLog.emplace_back(text);
}

std::vector<std::string> gf_takeAirportScanLog()
{
    const std::lock_guard lock(airportScanLogMutex);
    // The log is left empty for the next scan.
    return std::exchange(airportScanLog, {});
}

void lf_scanAddonPath(const std::string& path)
{
    if (path.empty())
        return;
    const fs::path p = lf_simulatorPath(path);
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    // A missing path falls through to the exists test and its own message; any other status error
    // is shown with its cause.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        gf_showStatusToActOn(fmt::format("{} cannot be looked at ({}), skipped!", gf_fullPathText(p), ec.message()));
        return;
    }
    if (!fs::exists(status)) {
        gf_showStatusToActOn(gf_fullPathText(p) + " does not exist, skipped!");
        return;
    }
    if (!fs::is_directory(status)) {
        gf_showStatusToActOn(gf_fullPathText(p) + " is not a folder name, skipped!");
        return;
    }
    // Folders inside the stock scenery are not scanned.
    if (lf_isInStockScenery(path))
        return;
    lf_scanFolderForAirports(p);
}

bool gf_scanAddonAirports(bool automatic, std::vector<std::string>& folders)
{
    const fs::path logPath = g_outputInfoFolder / "AirportsScanLog.txt";
    // When remove returns false with no error, there was no file to remove.
    if (std::error_code ec; !fs::remove(logPath, ec) && ec)
        gf_logLine("problems with removing previous files (maybe still open?)");
    tbloAirportCount.store(0);
    // Each scan counts its own finds: a restart's scan that finds nothing must
    // not report the earlier scan's airports as its success.
    addonAirportsFound.store(0);
    // The publisher lookup of the BGL reading writes into this scan's log.
    gf_installAirportScanLogWriter(gf_addAirportScanLogLine);
    {
        const std::lock_guard lock(airportScanLogMutex);
        // The swap further down leaves the log with no capacity, so each scan reserves again.
        if (airportScanLog.capacity() < 2048)
            airportScanLog.reserve(2048);
    }
    if (automatic) {
        lf_readSceneryCfg(folders);
        lf_readSceneryAddonsXml(folders);
    }
    for (std::size_t i = 0; i < folders.size(); ++i)
        lf_scanAddonPath(folders[i]);

    {
        std::error_code ec;
        fs::create_directories(logPath.parent_path(), ec);
        std::vector<std::string> lines;
        {
            const std::lock_guard lock(airportScanLogMutex);
            // The log is swapped out under the lock, so the file write runs without holding it.
            lines.swap(airportScanLog);
        }
        // "written" only when it was: a full disk once left the file empty.
        std::error_code error;
        if (gf_writeStringVectorToFile(lines, logPath, error))
            gf_logLine(logPath.string() + " written");
        else
            gf_saySaveFailure("", logPath, error);
    }
    gf_clearStatus();

    std::vector<std::string> thirdparty;
    std::vector<std::string> orbx;
    gf_listXmlFiles(g_myThirdpartyFolder, thirdparty);
    gf_listXmlFiles(g_myOrbxFolder, orbx);
    // True only when there are no ORBX files; refined after copying.
    orbxAirportsDone.store(orbx.empty());
    repaintCounts();

    lf_removeLearnFolder();
    // Made once for both passes: a folder that cannot be made is said once
    // and copies nothing.
    const bool learnFolder = (orbx.empty() && thirdparty.empty()) || lf_makeLearnFolder();
    int orbxCopied = 0;
    if (!orbx.empty() && learnFolder) {
        const auto [copied, done] = copyForLearning(orbx, g_myOrbxFolder, true);
        orbxCopied = copied;
        // Done plus copied equals the count only when no copy failed.
        orbxAirportsDone.store(static_cast<std::size_t>(done + copied) == orbx.size());
        repaintCounts();
        if (copied == 0) {
            gf_logLine("All your ORBX airports are done, no off line learning needed.");
            lf_removeLearnFolder();
        } else {
            // Stored here and added to in the third-party pass, so the count covers both passes.
            tbloAirportCount.store(copied);
            gf_logLine("\n");
            gf_logLineMarked(zipLine());
        }
    }
    if (!thirdparty.empty() && learnFolder) {
        const int copied = copyForLearning(thirdparty, g_myThirdpartyFolder, false).first;
        if (copied == 0) {
            gf_logLine("All your third party airports are done, no off line learning needed.");
            // orbxCopied stays 0 when the ORBX pass did not run, so the folder then goes as well.
            if (orbxCopied == 0)
                lf_removeLearnFolder();
        } else {
            tbloAirportCount.fetch_add(copied);
            gf_logLine("\n");
            gf_logLineMarked(zipLine());
        }
    }
    // Only this scan's finds count, since the counter was reset at its start.
    const bool found = addonAirportsFound.load() > 0;
    if (found)
        gf_logLine("Airports scan successful");
    return found;
}
