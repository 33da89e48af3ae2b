#pragma once
// Fetching files from the update server over HTTPS: one libcurl easy handle
// per fetch, one URL into one local file, one version file into a Version.
//
// A fetch counts only when the whole body arrived with a 2xx answer. A body
// goes to a temporary file beside its target, is checked, and only then is
// renamed over the target, so a failed or refused download never replaces a
// good file and never leaves a partial one; only the archive's part file
// (gf_downloadToPart) is kept, to be resumed. TLS verification stays on. A
// transfer ends when it cannot connect, when nothing arrives for the
// low-speed time, when it grows past the size that fits its file, or at once
// when the program exits: a transfer that brings bytes, however few, is never
// cut for being slow. Only the optional checks of a wait (UpdateServerWait)
// end with the wait. A failure on this machine (a full disk, a file-size
// limit, too few descriptors, a folder that cannot be written, certificates
// that cannot be read) is said with its cause and remedy and ends every later
// transfer of the wait untried: the server is not asked again for nothing.

#include "foundation/version.hpp"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The production server; $NORVANE_UPDATE_URL replaces it (tests point it at a
// local server), $NORVANE_CA_FILE names the authorities to trust instead of
// the system's.
inline constexpr std::string_view kUpdateServerUrl = "https://www.norvane.net";

// The base address in force, without a trailing "/".
std::string gf_updateServerUrl();
// The base address joined with a server path ("/downloads/...").
std::string gf_updateUrl(std::string_view serverPath);

struct DownloadTimeouts {
    std::chrono::milliseconds connect{std::chrono::seconds(20)};
    // A transfer slower than lowSpeedBytes per second for lowSpeedTime has
    // stalled and ends as a failed download: nothing at all for that long.
    long lowSpeedBytes = 1;
    std::chrono::seconds lowSpeedTime{30};
    // The largest body a download takes, a few times the largest real file
    // of its kind: a server that sends without end is cut there, and a
    // reference file of about a megabyte is not left to trickle for hours.
    // Version files have their own cap (kMaxVersionFileSize).
    std::uint64_t referenceFileMaxBytes = 8ull * 1024 * 1024; // dbase.xml, AIG-regcodes.xml, the archive's lists
    std::uint64_t maxBytes = 256ull * 1024 * 1024;           // the airport archive
    // The start-up's wait for the update server in all (UpdateServerWait).
    // An optional transfer that lags behind fairRate bytes a second counts as
    // waiting: it is said after waitSaidAfter and ends with the wait, while
    // one at the fair rate or faster is no wait and goes on.
    std::chrono::milliseconds startWait{std::chrono::seconds(25)};
    std::chrono::milliseconds waitSaidAfter{std::chrono::seconds(5)};
    std::uint64_t fairRate = 32 * 1024;
    // A needed download (NeededDownload) says how far it came after
    // waitSaidAfter, and again every progressEvery.
    std::chrono::milliseconds progressEvery{std::chrono::seconds(10)};
};
DownloadTimeouts gf_downloadTimeouts();
// For tests, which make a stalled server give up within a second or two.
void gf_setDownloadTimeouts(const DownloadTimeouts& timeouts);

// A wait for the update server bounded as a whole, in force on the thread
// that made it while it lives (the start-up's checks, the "Check version"
// button's). An optional transfer of that thread that lags behind the fair
// rate is said once after waitSaidAfter: the server, the file, how long at
// most, and what to check. When the wait is over, such a transfer ends; a
// transfer that timed out (the low-speed limit, the connect timeout) ends
// the wait as well. That is said in one line, and every later optional
// transfer under the wait fails at once, untried and unlogged: the caller
// skips what depends on it. A needed download is no part of the wait: it is
// tried also after the wait is over, and the time it takes is not counted.
class UpdateServerWait {
public:
    // `what` names the waiting part ("the start"); `skipped` says what an
    // early end leaves undone ("the other update checks of this start are
    // skipped, the next start checks again").
    UpdateServerWait(std::chrono::milliseconds total, std::string what, std::string skipped);
    ~UpdateServerWait();
    UpdateServerWait(const UpdateServerWait&) = delete;
    UpdateServerWait& operator=(const UpdateServerWait&) = delete;

    bool over() const { return m_over; }
    std::chrono::steady_clock::time_point deadline() const { return m_deadline; }
    std::chrono::milliseconds total() const { return m_total; }
    // This thread's wait; null when none is in force.
    static UpdateServerWait* current();

    // For the transfers: says the wait once; ends it with its one line.
    void sayWaiting(const std::string& url, std::chrono::milliseconds waited);
    void end(const std::string& url, std::string_view cause);
    // Moves the deadline on by the time a needed download took.
    void leaveOut(std::chrono::milliseconds taken);
    // For the transfers: one that got no usable answer (no connection, TLS,
    // an HTTP error, a refused download, not the expected document). The
    // latest is kept, "path: cause", for the caller to say.
    void noUsableAnswer(const std::string& url, std::string_view cause);
    const std::string& failure() const { return m_failure; }
    // For the transfers: one that failed on this machine, its cause and
    // remedy (the first is kept). Every later transfer under the wait then
    // fails at once, untried.
    void failedHere(std::string_view cause);
    const std::string& failureHere() const { return m_failureHere; }

private:
    std::chrono::milliseconds m_total;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_what;
    std::string m_skipped;
    bool m_said = false;
    bool m_over = false;
    std::string m_failure;
    std::string m_failureHere;
    UpdateServerWait* m_outer = nullptr;
};

// Whether this thread's wait for the update server is over (false without
// one, and false while a NeededDownload is in force), or a transfer under it
// failed on this machine.
bool gf_updateServerGaveUp();
// The cause and remedy of a transfer under this thread's wait that failed on
// this machine; empty when none did (or without a wait).
std::string gf_updateLocalFailure();
// Why this thread's last failed transfer failed ("writing ... failed: No space
// left on device: free room on ...", "HTTP status 404"); empty after a success.
std::string gf_lastDownloadFailure();
// Whether this thread's last failed transfer failed on this machine.
bool gf_lastDownloadFailedHere();
// Whether this thread's last transfer was ended, or not begun, because the
// program exits: nothing more is said about it.
bool gf_downloadEndedByExit();
// Why a transfer under this thread's wait got no usable answer, "path: cause"
// (the latest such; empty when every one was answered, or without a wait).
std::string gf_updateServerFailure();

// While it lives, this thread's transfers fetch a file the caller cannot go
// on without (`fileName`, a data base that is missing or damaged): they go on
// while bytes arrive, whatever the wait, and end only when they stall or pass
// their cap. How far they came and at what rate is said as they go, and a
// cut is said with its cause.
class NeededDownload {
public:
    // `neededBy` names who cannot go on without it ("the start").
    NeededDownload(std::string fileName, std::string neededBy);
    ~NeededDownload();
    NeededDownload(const NeededDownload&) = delete;
    NeededDownload& operator=(const NeededDownload&) = delete;

    const std::string& fileName() const { return m_fileName; }
    const std::string& neededBy() const { return m_neededBy; }

private:
    std::string m_fileName;
    std::string m_neededBy;
    NeededDownload* m_outer = nullptr;
};

void lf_curlCleanup(CURL* handle);
using CurlHandle = std::unique_ptr<CURL, decltype(&lf_curlCleanup)>;
// A fresh easy handle (initialising the library once per process); may hold null.
CurlHandle gf_makeCurlHandle();

// Approves a downloaded file before it replaces its target; logs its reason
// when it refuses.
using DownloadCheck = std::function<bool(const std::filesystem::path&)>;

// How large a download may grow: DownloadTimeouts' cap of its kind.
enum class DownloadCap { ReferenceFile, Archive };

// Downloads the URL to `path` (through a temporary file beside it). False on
// a null handle, a local file that cannot be created ("could not open file:
// {}"), a failed, stalled or too large transfer or a non-2xx answer
// ("\"{}\" => \"{}\" download error: {}"), a refusal of `check`, or a failed
// rename; the old file is then untouched. `binary` is the open mode Windows
// needs; here both keep the bytes as sent. Never throws.
bool gf_downloadToFile(CURL* handle, const std::string& url, const std::filesystem::path& path, bool binary,
                       const DownloadCheck& check = {}, DownloadCap cap = DownloadCap::ReferenceFile);

// Fetches the URL into `part`, a file that outlives the program: what it
// holds already is asked for no more (a range request for the rest), and a
// server that answers with the whole body has it written from the start. True
// once `part` holds the whole body (the caller checks it and moves it on);
// false on any failure, `part` keeping what arrived. `received` and `total`
// (when not null) are kept up to date as bytes arrive, for another thread to
// read. Never throws.
bool gf_downloadToPart(CURL* handle, const std::string& url, const std::filesystem::path& part, DownloadCap cap,
                       std::atomic<std::int64_t>* received = nullptr, std::atomic<std::int64_t>* total = nullptr);

// The largest version file taken.
inline constexpr std::size_t kMaxVersionFileSize = 64 * 1024;

// The version a fetched version file states; 0.0.0 after a failure (logged
// with the marker, "downloading \"{}\" failed"). The body is read in memory.
tzo::Version gf_downloadVersion(CURL* handle, const std::string& url);

// A version file's body: its first line (a trailing CR dropped, a UTF-8 mark
// skipped) as gf_parseVersion reads it; a body that is a JSON object spread
// over several lines is read whole.
tzo::Version gf_parseVersionFile(std::string_view body);

// Appends every line of the stream (split at line feeds) until reading fails.
void gf_readLines(std::istream& in, std::vector<std::string>& lines);
