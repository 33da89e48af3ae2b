#include "airports/archive.hpp"

#include "airports/airport_services.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/run_state.hpp"
#include "foundation/settings.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/text_file.hpp"
#include "refdata/downloads.hpp"
#include "refdata/publishers.hpp"
#include "refdata/update_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool lf_endsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool lf_isZipFile(const fs::path& path)
{
    int error = 0;
    if (tzo::ZipArchive::open(path, error))
        return true;
    gf_logLineMarked(fmt::format("coud not open {}: {}", path.string(), tzo::gf_zipErrorText(error)));
    return false;
}

// A resumed download joins what an earlier start kept to what the server
// has now: every entry is read through, so that the two are known to be one
// file (a file replaced on the server between the two gives entries that fail
// their checksums).
bool lf_isWholeZipFile(const fs::path& path)
{
    int error = 0;
    const auto archive = tzo::ZipArchive::open(path, error);
    if (!archive)
        return false;
    const std::uint64_t entryBytes = gf_archiveLimits().entryBytes;
    for (const auto& entry : archive->entries()) {
        if (entry.isFolder() || entry.size > entryBytes)
            continue;
        std::string text;
        if (archive->readAll(entry, text, entryBytes) != 0)
            return false;
    }
    return true;
}

// Due when the server is newer, when the server takes the archive back to
// 1.0.0 or 0.1.0, while the local major number is 0 (also: never installed),
// or when a folder of the archive is gone.
bool lf_archiveUpdateDue(const tzo::Version& local, const tzo::Version& server)
{
    if (local < server)
        return true;
    const bool resetVersion = server == tzo::Version{1, 0, 0} || server == tzo::Version{0, 1, 0};
    if (resetVersion && server < local)
        return true;
    return local.major == 0 || gf_archiveFoldersMissing();
}

constexpr int kRefusalsNamed = 10;

std::mutex g_limitsMutex;
ArchiveLimits g_limits;

bool lf_isAirportFile(const tzo::ZipEntry& entry)
{
    return !entry.isFolder() && lf_endsWith(entry.name, ".xml");
}

// Only the archive folder is the archive's: an entry for "learned/..." would
// replace what the user's flights taught.
bool lf_staysInArchiveFolder(const std::string& name)
{
    return gf_isSafeEntryName(name) && name.rfind("archive/", 0) == 0;
}

// Why the archive is over a cap, from its directory; empty when it is not.
std::string lf_overCap(const std::vector<tzo::ZipEntry>& entries, const ArchiveLimits& limits)
{
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    for (const auto& entry : entries) {
        if (!lf_isAirportFile(entry) || !lf_staysInArchiveFolder(entry.name))
            continue;
        if (entry.size > limits.entryBytes)
            return fmt::format("{} unpacks to {} bytes, more than {}", entry.name, entry.size, limits.entryBytes);
        ++files;
        bytes += entry.size;
    }
    if (files > limits.files)
        return fmt::format("{} airport files, more than {}", files, limits.files);
    if (bytes > limits.bytes)
        return fmt::format("{} bytes unpacked, more than {}", bytes, limits.bytes);
    return {};
}

void lf_downloadArchiveDoc(std::string_view name)
{
    const fs::path target = g_docsFolder / name;
    if (!gf_makeFolderOrSay(g_docsFolder, fmt::format("{} not downloaded", name)))
        return;
    const CurlHandle handle = gf_makeCurlHandle();
    if (!gf_downloadToFile(handle.get(), gf_updateUrl(fmt::format("/downloads/docs/{}", name)), target, false)) {
        gf_logLineMarked(fmt::format("downloading {} failed?", target.string()));
        return;
    }
    gf_logLine(fmt::format("{} downloaded", name));
}

} // namespace

int gf_listArchiveAirports()
{
    // The airport files of the three archive folders, those of thirdparty in
    // its publishers' folders; a folder that cannot be listed counts as
    // holding none, so that the start-up fetches it again.
    int count = 0;
    for (const auto* folder : {&g_archiveStockFolder, &g_archiveOrbxFolder, &g_archiveThirdpartyFolder}) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".xml")
                ++count;
    }
    return count;
}

bool gf_archiveFoldersMissing()
{
    // A folder that cannot even be asked about counts as missing.
    for (const auto* folder : {&g_archiveFolder, &g_archiveStockFolder, &g_archiveOrbxFolder, &g_archiveThirdpartyFolder}) {
        std::error_code ec;
        if (!fs::is_directory(*folder, ec))
            return true;
    }
    return false;
}

ArchiveLimits gf_archiveLimits()
{
    std::lock_guard lock(g_limitsMutex);
    return g_limits;
}

void gf_setArchiveLimits(const ArchiveLimits& limits)
{
    std::lock_guard lock(g_limitsMutex);
    g_limits = limits;
}

void lf_extractArchiveEntry(ArchiveExtraction& state, const tzo::ZipArchive& archive, const tzo::ZipEntry& entry)
{
    const std::string& name = entry.name;
    if (!lf_isAirportFile(entry))
        return;
    if (!lf_staysInArchiveFolder(name)) {
        // A hostile archive may hold any number of them: the rest is counted.
        if (++state.refused <= kRefusalsNamed)
            gf_logLineMarked(fmt::format("archive entry {} refused: it would be written outside {}", name,
                                         g_archiveFolder.string()));
        return;
    }
    if (name.find("thirdparty") != std::string::npos) {
        const std::string publisher = gf_publisherOfPath(name);
        if (publisher == "unknown")
            gf_logLineMarked(fmt::format("pub {} not found", name));
        else if (gf_isSafeEntryName(publisher) && publisher.find('/') == std::string::npos) {
            // A folder that cannot be made fails the entry's write below, which says why.
            std::error_code ignored;
            fs::create_directories(g_archiveThirdpartyFolder / publisher, ignored);
        }
        else
            gf_logLineMarked(fmt::format("pub {} of {} is no folder name", publisher, name));
    }
    ++state.count;
    if (state.count % 300 == 0)
        gf_showStatus(fmt::format("Extracting {} ...  {} files", g_archiveZipPath.string(), state.count));

    // The directory's sizes were checked against the caps; content longer
    // than its entry claims still never takes more than is left.
    std::string text;
    const int code = archive.readAll(entry, text, std::min(gf_archiveLimits().entryBytes, state.budget));
    if (code != 0) {
        gf_logLineMarked(fmt::format("extracting {} failed: {}", name, tzo::gf_zipErrorText(code)));
        state.failed = true;
        return;
    }
    state.budget -= text.size();
    const fs::path target = g_airportsFolder / fs::path(name);
    std::error_code writeError;
    fs::create_directories(target.parent_path(), writeError);
    text += '\n';
    if (writeError || !gf_writeFileAtomically(target, text, writeError)) {
        // One file in the way (a folder of its name) must not cost the
        // others; a full disk fails them all, and only the first few are named.
        if (++state.notWritten <= kRefusalsNamed)
            gf_showStatusToActOn(fmt::format("{}writing {} failed: {}", g_logMarker, target.string(),
                                             gf_saveFailureText(target, writeError)));
        state.failed = true;
        return;
    }
    ++state.written;
}

namespace {

// The archive arrives into a part file named by its version, kept across an
// exit and resumed at the next start; once whole and checked it is the
// archive of that version, waiting to be unpacked. Neither name is a
// temporary file: the start's cleanup leaves them.
fs::path lf_partPath(const std::string& version)
{
    return fs::path(fmt::format("archive-{}.zip.part", version));
}

fs::path lf_wholePath(const std::string& version)
{
    return fs::path(fmt::format("archive-{}.zip", version));
}

bool lf_isKeptDownload(const std::string& name)
{
    return name.rfind("archive-", 0) == 0 && (lf_endsWith(name, ".zip.part") || lf_endsWith(name, ".zip"));
}

// What an earlier start kept of another version is of no use any more (of
// any version, given none).
void lf_removeOtherVersions(const std::string& version)
{
    const std::string part = lf_partPath(version).string();
    const std::string whole = lf_wholePath(version).string();
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (lf_isKeptDownload(name) && name != part && name != whole)
            stale.push_back(it->path());
    }
    for (const fs::path& file : stale)
        fs::remove(file, ec);
}

std::atomic<bool> g_airportFilesInUse{false};

// One archive's download, shared by the thread that fetches it and the start
// that waits for it.
struct ArchiveFetch {
    std::string version;
    std::string url;
    bool missing = false; // no archive installed yet
    std::atomic<std::int64_t> received{0};
    std::atomic<std::int64_t> total{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool finished = false;    // guarded by mutex
    bool startWentOn = false; // guarded by mutex: the fetching thread finishes alone
    bool ok = false;
    bool byExit = false;
    bool failedHere = false;
    std::string failure;
};

std::mutex g_fetchMutex;
std::shared_ptr<ArchiveFetch> g_fetch; // the running one; guarded by g_fetchMutex

std::shared_ptr<ArchiveFetch> lf_runningFetch()
{
    std::lock_guard lock(g_fetchMutex);
    return g_fetch;
}

std::string lf_missingText(bool missing)
{
    return missing ? " (no archive is installed yet: the airports have no stands from it until it is complete)"
                   : std::string();
}

std::string lf_failedText(const std::string& version, const std::string& failure)
{
    return fmt::format("Downloading archive files version {} failed: {}", version, failure);
}

// Fetches into the part file, checks the whole and names it as the
// version's archive.
void lf_fetchArchive(ArchiveFetch& fetch)
{
    const fs::path part = lf_partPath(fetch.version);
    const fs::path whole = lf_wholePath(fetch.version);
    std::error_code ec;
    const bool resumed = fs::is_regular_file(part, ec) && fs::file_size(part, ec) > 0 && !ec;
    CurlHandle handle = gf_makeCurlHandle();
    bool ok = gf_downloadToPart(handle.get(), fetch.url, part, DownloadCap::Archive, &fetch.received, &fetch.total);
    // A file the server changed since the part was kept makes no archive of
    // the two: it is fetched whole once more.
    if (ok && resumed && !lf_isWholeZipFile(part)) {
        gf_logLine(fmt::format("{} resumed is no archive: fetched whole again", part.string()));
        fs::remove(part, ec);
        handle = gf_makeCurlHandle();
        ok = gf_downloadToPart(handle.get(), fetch.url, part, DownloadCap::Archive, &fetch.received, &fetch.total);
    }
    std::string failure = ok ? std::string() : gf_lastDownloadFailure();
    const bool byExit = !ok && gf_downloadEndedByExit();
    bool failedHere = !ok && gf_lastDownloadFailedHere();
    if (ok && !lf_isZipFile(part)) {
        // Not what was announced: fetched whole again next time.
        fs::remove(part, ec);
        ok = false;
        failure = "not a zip file";
    }
    if (ok) {
        fs::rename(part, whole, ec);
        if (ec) {
            ok = false;
            failedHere = true;
            failure = fmt::format("writing {} failed: {}", whole.string(), gf_saveFailureText(whole, ec));
        }
    }
    std::lock_guard lock(fetch.mutex);
    fetch.ok = ok;
    fetch.failure = failure;
    fetch.byExit = byExit;
    fetch.failedHere = failedHere;
    fetch.finished = true;
    fetch.changed.notify_all();
}

bool lf_installArchive(const std::string& version, const fs::path& whole);

// The fetching thread: what it finishes after the start went on, it says and
// installs itself, at once where no airport file is in use.
void lf_fetchThread(std::shared_ptr<ArchiveFetch> fetch)
{
    const RunningThreadCount counted;
    lf_fetchArchive(*fetch);
    bool alone = false;
    {
        std::lock_guard lock(fetch->mutex);
        alone = fetch->startWentOn;
    }
    if (alone && !fetch->byExit && !exiting.load()) {
        if (!fetch->ok) {
            gf_showStatusToActOn(lf_failedText(fetch->version, fetch->failure));
        } else if (g_airportFilesInUse.load()) {
            gf_showStatus(fmt::format("Archive files version {} downloaded: they are installed at the next start, "
                                      "airport files being in use now",
                                      fetch->version),
                          true);
        } else {
            std::lock_guard lock(gf_updateMutex());
            if (lf_installArchive(fetch->version, lf_wholePath(fetch->version))) {
                SCAN_AIRPORTS.setChecked(true);
                SCAN_AIRPORTS.setAndSave();
            }
        }
    }
    std::lock_guard lock(g_fetchMutex);
    if (g_fetch == fetch)
        g_fetch.reset();
}

// Waits for the fetch as the start's wait allows: an archive that comes
// slower than the fair rate holds the start no longer than the wait, and one
// at that rate or faster is no wait. Without a wait (a test, a tool) it waits
// for the end. True when the fetch finished.
bool lf_awaitFetch(ArchiveFetch& fetch)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    UpdateServerWait* wait = UpdateServerWait::current();
    const DownloadTimeouts limits = gf_downloadTimeouts();
    std::unique_lock lock(fetch.mutex);
    while (!fetch.finished) {
        fetch.changed.wait_for(lock, std::chrono::milliseconds(100));
        if (fetch.finished)
            break;
        if (exiting.load())
            return false;
        if (!wait)
            continue;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        const auto bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(fetch.received.load(), 0));
        const std::chrono::milliseconds earned(
            static_cast<std::int64_t>(bytes * 1000 / std::max<std::uint64_t>(limits.fairRate, 1)));
        if (elapsed <= earned)
            continue;
        if (elapsed >= limits.waitSaidAfter) {
            lock.unlock();
            wait->sayWaiting(fetch.url, elapsed);
            lock.lock();
            if (fetch.finished)
                break;
        }
        if (Clock::now() >= wait->deadline())
            return false;
    }
    return true;
}

} // namespace

void gf_setAirportFilesInUse(bool inUse)
{
    g_airportFilesInUse.store(inUse);
}

bool gf_archiveDownloadKept()
{
    if (lf_runningFetch())
        return true;
    std::error_code ec;
    for (fs::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec))
        if (lf_isKeptDownload(it->path().filename().string()))
            return true;
    return false;
}

bool gf_waitForArchiveDownload(std::chrono::milliseconds bound)
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (lf_runningFetch()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool gf_updateArchive()
{
    std::lock_guard lock(gf_updateMutex());
    // An earlier start's download still runs: it finishes alone.
    if (lf_runningFetch())
        return false;
    const tzo::Version server = gf_getServerArchiveVersion();
    if (server == tzo::Version{}) {
        if (!gf_downloadEndedByExit() && gf_updateLocalFailure().empty())
            gf_logLineMarked("No archive version info found at the NRVX server?");
        return false;
    }
    const tzo::Version local = gf_parseVersion(ARCHIVE_VERSION.value());
    const std::string version = gf_versionToString(server);
    if (!lf_archiveUpdateDue(local, server)) {
        lf_removeOtherVersions({}); // all: what was kept is installed already
        return false;
    }
    lf_removeOtherVersions(version);
    const fs::path whole = lf_wholePath(version);
    std::error_code ec;
    if (fs::is_regular_file(whole, ec)) {
        gf_showStatus(fmt::format("Installing archive files version {}, downloaded by an earlier start ...", version),
                      true);
        return lf_installArchive(version, whole);
    }
    auto fetch = std::make_shared<ArchiveFetch>();
    fetch->version = version;
    fetch->url = gf_updateUrl(kArchiveServerPath);
    fetch->missing = local.major == 0 || gf_archiveFoldersMissing() || gf_listArchiveAirports() == 0;
    const std::uintmax_t kept = fs::is_regular_file(lf_partPath(version), ec) ? fs::file_size(lf_partPath(version), ec) : 0;
    gf_showStatus(fmt::format("Downloading archive files version {}{} ...{}", version,
                              kept > 0 && !ec ? fmt::format(" (resumed after the {} bytes kept)", kept) : std::string(),
                              lf_missingText(fetch->missing)),
                  true);
    // On a thread of its own, so that a slow link does not hold the start.
    bool started = false;
    {
        std::lock_guard fetchLock(g_fetchMutex);
        try {
            std::thread(gf_countThreadToStart([fetch] { lf_fetchThread(fetch); })).detach();
            g_fetch = fetch;
            started = true;
        } catch (const std::exception& e) {
            gf_uncountThreadToStart();
            gf_logLine(fmt::format("the archive is fetched on the start's own thread: no thread for it ({})",
                                   e.what()));
        }
    }
    if (!started)
        lf_fetchArchive(*fetch);
    if (!lf_awaitFetch(*fetch)) {
        {
            std::lock_guard fetchLock(fetch->mutex);
            if (!fetch->finished)
                fetch->startWentOn = true;
        }
        if (!fetch->startWentOn) {
            // Finished just now: handled below.
        } else {
            if (!exiting.load())
                gf_showStatus(fmt::format("Archive files version {} are still arriving from the update server {} ({} "
                                          "of {} bytes): the start goes on, and they are installed once complete "
                                          "(what arrived is kept for the next start){}",
                                          version, gf_updateServerUrl(), fetch->received.load(),
                                          fetch->total.load() > 0 ? std::to_string(fetch->total.load())
                                                                  : std::string("?"),
                                          lf_missingText(fetch->missing)),
                              true);
            return false;
        }
    }
    {
        // The start takes the result over: the thread has nothing left to
        // do, and the next start must not take it for a download still
        // running however late it reaches its end.
        std::lock_guard fetchLock(g_fetchMutex);
        if (g_fetch == fetch)
            g_fetch.reset();
    }
    if (!fetch->ok) {
        if (fetch->byExit)
            return false;
        gf_showStatusToActOn(lf_failedText(version, fetch->failure));
        if (UpdateServerWait* wait = UpdateServerWait::current()) {
            if (fetch->failedHere)
                wait->failedHere(fetch->failure);
            else
                wait->noUsableAnswer(fetch->url, fetch->failure);
        }
        return false;
    }
    return lf_installArchive(version, whole);
}

namespace {

bool lf_installArchive(const std::string& version, const fs::path& whole)
{
    {
        std::error_code ec;
        fs::rename(whole, g_archiveZipPath, ec);
        if (ec) {
            gf_showStatusToActOn(lf_failedText(version, fmt::format("writing {} failed: {}", g_archiveZipPath.string(),
                                                                    gf_saveFailureText(g_archiveZipPath, ec))));
            return false;
        }
    }
    for (const auto* folder : {&g_archiveFolder, &g_archiveStockFolder, &g_archiveOrbxFolder, &g_archiveThirdpartyFolder}) {
        if (!gf_makeFolderOrSay(*folder, fmt::format("archive version {} not unpacked", version))) {
            std::error_code ignored;
            fs::remove(g_archiveZipPath, ignored);
            return false;
        }
    }

    ArchiveExtraction state;
    {
        int error = 0;
        const auto archive = tzo::ZipArchive::open(g_archiveZipPath, error);
        if (!archive) {
            gf_logLineMarked(fmt::format("coud not open {}", g_archiveZipPath.string()));
            return false;
        }
        const std::vector<tzo::ZipEntry> entries = archive->entries();
        const ArchiveLimits limits = gf_archiveLimits();
        if (const std::string over = lf_overCap(entries, limits); !over.empty()) {
            gf_logLineMarked(fmt::format("archive version {} refused: {}", version, over));
            std::error_code ignored;
            fs::remove(g_archiveZipPath, ignored);
            // Stored as tried: fetching the same archive at every start would refuse it again.
            ARCHIVE_VERSION.setAndSave(version);
            return false;
        }
        state.budget = limits.bytes;
        for (const auto& entry : entries)
            lf_extractArchiveEntry(state, *archive, entry);
    }
    if (state.refused > kRefusalsNamed)
        gf_logLineMarked(fmt::format("{} more archive entries refused", state.refused - kRefusalsNamed));
    if (state.notWritten > kRefusalsNamed)
        gf_showStatusToActOn(fmt::format("{}{} more archive files not written", g_logMarker,
                                         state.notWritten - kRefusalsNamed));
    gf_showStatus(fmt::format("{} extracted {} files", g_archiveZipPath.string(), state.written), true);
    if (std::error_code ec; !fs::remove(g_archiveZipPath, ec) && ec)
        gf_logLineMarked(fmt::format("{} not removed: {}", g_archiveZipPath.string(), ec.message()));
    if (state.failed) {
        // Keeping the old version makes the next start fetch the archive
        // again; what was written is new all the same, and the add-on
        // airports are scanned against it.
        gf_logLineMarked(fmt::format("archive version {} not stored: some files were not written", version));
        return state.written > 0;
    }
    ARCHIVE_VERSION.setAndSave(version);
    gf_showStatus(fmt::format("Archive has been updated to version {}", version), true);
    lf_downloadArchiveDocTxt();
    lf_downloadArchiveDocCsv();
    return true;
}

} // namespace

void lf_downloadArchiveDocTxt()
{
    lf_downloadArchiveDoc(kArchiveDocTxt);
}

void lf_downloadArchiveDocCsv()
{
    lf_downloadArchiveDoc(kArchiveDocCsv);
}
