#include "liveries/livery_scan.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/run_state.hpp"
#include "foundation/settings.hpp"
#include "liveries/addon_packages.hpp"
#include "liveries/catalogue_file.hpp"
#include "liveries/dont_use_titles.hpp"
#include "liveries/folder_walker.hpp"
#include "liveries/livery_maps.hpp"
#include "liveries/livery_window.hpp"
#include "liveries/scan_lists.hpp"
#include "liveries/scan_reports.hpp"
#include "liveries/scanned_liveries.hpp"
#include "platform/folders.hpp"
#include "refdata/dbase_lookups.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kLowestPriority = 10;

bool lf_stopRequested()
{
    return exiting.load() || userClosed.load();
}

// Whether the folder holds a regular file; a missing folder holds none, and
// one that cannot be listed none either, said once with its cause.
bool lf_holdsRegularFile(const fs::path& folder)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statusError;
        if (it->is_regular_file(statusError))
            return true;
    }
    if (error && error != std::errc::no_such_file_or_directory)
        gf_logLineMarked(fmt::format("{} not read: {}", folder.string(), error.message()));
    return false;
}

// Equal entries (the priority aside) end up next to each other.
void lf_sortScannedLiveries()
{
    tzo::scannedLiveries.sort([](const tzo::LiveryData& a, const tzo::LiveryData& b) {
        return std::tie(a.airl, a.type, a.atcid, a.title, a.cargo) <
               std::tie(b.airl, b.type, b.atcid, b.title, b.cargo);
    });
}

// The run's lists, and the scan's titles, start empty: a run cut short by an
// exit must not make the next run count from its liveries or refuse its titles.
void lf_forgetScan()
{
    tzo::scannedLiveries.clear();
    lf_clearScanMessages();
}

// What one list of add-on folders said: read and naming none, not found
// (with what names its folder), or not read at all.
std::string lf_listFileSaid(const fs::path& path, std::string_view name, std::string_view variable)
{
    if (path.empty())
        return fmt::format("{} was not read", name);
    std::error_code ec;
    if (!fs::exists(path, ec))
        return fmt::format("{} was not found (check {})", path.string(), variable);
    // A folder named on a refused line is there for the user, not "none".
    if (const std::size_t refused = lf_refusedListLines(path); refused > 0)
        return fmt::format("{} names none that can be read: {} of its lines {} refused for a control byte",
                           path.string(), refused, refused == 1 ? "was" : "were");
    return fmt::format("{} names none", path.string());
}

// A searched folder as the user finds it, whatever folder the program runs
// in: in full, and what it is when it is no folder to search.
std::string lf_folderSaid(const std::string& folder)
{
    const std::string shown = gf_fullPathText(folder);
    std::error_code ec;
    const fs::file_status status = fs::status(fs::path(folder), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return fmt::format("{} (it cannot be looked at: {})", shown, ec.message());
    if (!fs::exists(status))
        return shown + " (it does not exist)";
    if (!fs::is_directory(status))
        return shown + " (it is no folder)";
    return shown;
}

// What a user without liveries needs to mend: the folders looked in and,
// for the simulator's own list, whether its folder was known at all. Also on
// the terminal without a window, where Log.txt is not in sight.
void lf_sayWhereSearched(bool addonPackages, const std::vector<std::string>& folders)
{
    if (folders.empty()) {
        // Each list as it was found: one that was never there names nothing,
        // and the user must learn which to mend.
        std::string said;
        if (addonPackages) {
            said = lf_listFileSaid(lf_simObjectsCfgPath(), "simobjects.cfg", "NORVANE_PROGRAMDATA") + "; " +
                   lf_listFileSaid(lf_addOnsCfgPath(), "add-ons.cfg", "NORVANE_APPDATA") + "; and no lfolder setting "
                   "names one";
        } else {
            said = "no lfolder setting names one, and LIG_AUTOMATIC is off";
        }
        gf_logErrorCause("No SimObjects folder was searched: " + said);
    } else {
        std::string list;
        for (const std::string& folder : folders)
            list += (list.empty() ? "" : ", ") + lf_folderSaid(folder);
        gf_logErrorCause(fmt::format("No liveries in the SimObjects folder{} searched: {}",
                                       folders.size() == 1 ? "" : "s", list));
    }
    if (addonPackages && platform::simulatorProgramDataFolder().empty())
        gf_logErrorCause(fmt::format("simobjects.cfg not read: {}", platform::kUnknownProgramDataText));
}

// True unless the catalogue could not be saved.
bool lf_rescan(bool addonPackages, bool prioritize, std::vector<std::string>& folders)
{
    lf_forgetScan();
    lf_removeScanOutputs();
    if (std::error_code ec; fs::exists(g_aigRegcodesPath, ec))
        tzo::lf_readDontUseTitles();
    if (lf_holdsRegularFile(g_myRegcodesFolder))
        tzo::gf_readDontUseTitleFiles();
    if (addonPackages) {
        lf_readAddOnsCfg(folders);
        lf_readSimObjectsCfg(folders);
    }

    std::uint32_t priority = 0;
    std::uint64_t total = 0;
    std::uint64_t previous = 0;
    for (const auto& folder : folders)
        lf_scanLiveryFolder(priority, total, previous, folder);

    if (lf_stopRequested()) {
        lf_forgetScan();
        return true;
    }
    if (tzo::scannedLiveries.empty()) {
        // The reports say why, and the last good catalogue stays for the
        // next start: one failed rescan must not leave the user with neither.
        lf_writeScanSummary();
        tzo::gf_showLiveryCount(0);
        lf_clearScanMessages();
        gf_clearStatus();
        if (std::error_code ec; fs::exists(g_liveriesScannedPath, ec))
            gf_logLineMarked(fmt::format("no liveries found, {} of the last scan kept", g_liveriesScannedPath.string()));
        lf_sayWhereSearched(addonPackages, folders);
        throw tzo::UserErrorException(53, "no liveries found");
    }
    if (folders.size() > 1)
        gf_logLine(fmt::format("{} in total", total));

    for (auto& livery : tzo::scannedLiveries)
        lf_logLiveryFixes(livery);
    tzo::gf_applyPriorities(prioritize);
    lf_writeScanSummary();

    lf_sortScannedLiveries();
    lf_removeDuplicateLiveries();
    tzo::gf_showLiveryCount(static_cast<std::int64_t>(tzo::scannedLiveries.size()));
    lf_clearScanMessages();
    gf_clearStatus();

    const bool saved = tzo::lf_writeLiveriesScanned();
    tzo::gf_processScannedLiveries();
    tzo::scannedLiveries.clear();
    return saved;
}

} // namespace

bool gf_scanLiveries(bool rescan, bool addonPackages, bool prioritize, std::vector<std::string>& folders)
{
    if (rescan)
        return lf_rescan(addonPackages, prioritize, folders);
    tzo::lf_readLiveriesScanned();
    tzo::gf_processScannedLiveries();
    tzo::scannedLiveries.clear();
    return true;
}

std::vector<std::string> gf_liveryFoldersFromSettings()
{
    std::vector<std::string> folders;
    for (const auto* setting : g_liveryFolderSettings)
        if (std::string folder = setting->value(); !folder.empty())
            folders.push_back(std::move(folder));
    return folders;
}

void lf_scanLiveryFolder(std::uint32_t& priority, std::uint64_t& total, std::uint64_t& previous,
                         const std::string& folder)
{
    if (folder.empty())
        return;
    const fs::path path(folder);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        gf_logLine(fmt::format("{} cannot be looked at ({}), skipped!", folder, ec.message()));
        return;
    }
    if (!fs::exists(status)) {
        gf_logLine(folder + " does not exist, skipped!");
        return;
    }
    if (!fs::is_directory(status)) {
        gf_logLine(folder + " is not a folder name, skipped!");
        return;
    }
    if (priority < kLowestPriority)
        ++priority;
    if (lf_stopRequested())
        return;

    lf_searchLiveriesInFolder(priority, path);

    const std::uint64_t now = tzo::scannedLiveries.size();
    const std::string where = "found in " + folder;
    if (now == 0) {
        gf_logLine(fmt::format("No liveries {}", where));
    } else {
        const std::uint64_t found = now - previous;
        gf_logLine(fmt::format("{} liverie{} {}", found, found == 1 ? "" : "s", where));
    }
    total += now - previous;
    previous = now;
}

void lf_logLiveryFixes(tzo::LiveryData& livery)
{
    if (livery.atcid.empty())
        return;
    const auto record = gf_findDbaseRecord(livery.atcid);
    if (!record)
        return;
    if (record->cargo != livery.cargo) {
        tzo::dbaseConversionLines.push_back(
            fmt::format("{:80} {} cargo {} => {}", livery.title, livery.atcid, livery.cargo, record->cargo));
        livery.cargo = record->cargo;
    }
    // A record without operator or airline, or without model, says nothing
    // about them: an empty code would leave a livery the catalogue cannot keep.
    const std::string& airline = record->opr.empty() ? record->airl : record->opr;
    if (!airline.empty() && airline != livery.airl) {
        tzo::dbaseConversionLines.push_back(
            fmt::format("{:80} {} airl {} => {}", livery.title, livery.atcid, livery.airl, airline));
        livery.airl = airline;
    }
    if (!record->type.empty() && record->type != livery.type) {
        tzo::dbaseConversionLines.push_back(
            fmt::format("{:80} {} model {} => {}", livery.title, livery.atcid, livery.type, record->type));
        livery.type = record->type;
    }
}

std::size_t lf_removeDuplicateLiveries()
{
    std::size_t removed = 0;
    auto& list = tzo::scannedLiveries;
    if (list.empty())
        return 0;
    auto kept = list.begin();
    for (auto it = std::next(kept); it != list.end();) {
        if (it->airl == kept->airl && it->type == kept->type && it->title == kept->title &&
            it->atcid == kept->atcid && it->cargo == kept->cargo) {
            it = list.erase(it);
            ++removed;
        } else {
            kept = it++;
        }
    }
    return removed;
}
