#pragma once
// Fetching files from the update server over HTTPS: one libcurl easy handle
// per fetch, one URL into one local file, one version file into a Version.
//
// A fetch counts only when the whole body arrived with a 2xx answer. A body
// goes to a temporary file beside its target, is checked, and only then is
// renamed over the target, so a failed or refused download never replaces a
// good file and never leaves a partial one. TLS verification stays on; a
// connect timeout, a low-speed limit and a deadline fitting what arrives end
// a stalled or trickling server.

#include "foundation/version.hpp"

#include <curl/curl.h>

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
    // A transfer slower than lowSpeedBytes per second for lowSpeedTime ends
    // as a failed download: a server that trickles never holds the start-up.
    long lowSpeedBytes = 1024;
    std::chrono::seconds lowSpeedTime{30};
    // Every transfer ends by its deadline: transferBase, and a second more
    // for every fairRate bytes received. A server that sends less than that
    // (2 KB a second passes the low-speed limit) thus ends within about
    // transferBase; a download that moves at a fair pace is never cut,
    // however large.
    std::chrono::milliseconds transferBase{std::chrono::seconds(30)};
    std::uint64_t fairRate = 32 * 1024;
    // The largest body a file download takes, well above the largest real
    // file (the airport archive, the installer): a larger one fails before
    // it fills the disk.
    std::uint64_t maxBytes = 256ull * 1024 * 1024;
    // The start-up's wait for the update server in all (UpdateServerWait),
    // and how long a transfer below the fair rate goes before the wait is said.
    std::chrono::milliseconds startWait{std::chrono::seconds(25)};
    std::chrono::milliseconds waitSaidAfter{std::chrono::seconds(5)};
};
DownloadTimeouts gf_downloadTimeouts();
// For tests, which make a stalled server give up within a second or two.
void gf_setDownloadTimeouts(const DownloadTimeouts& timeouts);

// A wait for the update server bounded as a whole, in force on the thread
// that made it while it lives (the start-up's checks, the "Check version"
// button's). A transfer of that thread that lags behind the fair rate is
// said once after waitSaidAfter: the server, the file, how long at most, and
// what to check. When the wait is over, a transfer still behind the fair
// rate ends; a transfer that timed out (its own deadline, the low-speed
// limit, the connect timeout) ends the wait as well. That is said in one
// line, and every later transfer under the wait fails at once, untried and
// unlogged: the caller skips what depends on it.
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
    // For the transfers: one that got no usable answer (no connection, TLS,
    // an HTTP error, a refused download, not the expected document). The
    // latest is kept, "path: cause", for the caller to say.
    void noUsableAnswer(const std::string& url, std::string_view cause);
    const std::string& failure() const { return m_failure; }

private:
    std::chrono::milliseconds m_total;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_what;
    std::string m_skipped;
    bool m_said = false;
    bool m_over = false;
    std::string m_failure;
    UpdateServerWait* m_outer = nullptr;
};

// Whether this thread's wait for the update server is over (false without one).
bool gf_updateServerGaveUp();
// Why a transfer under this thread's wait got no usable answer, "path: cause"
// (the latest such; empty when every one was answered, or without a wait).
std::string gf_updateServerFailure();

void lf_curlCleanup(CURL* handle);
using CurlHandle = std::unique_ptr<CURL, decltype(&lf_curlCleanup)>;
// A fresh easy handle (initialising the library once per process); may hold null.
CurlHandle gf_makeCurlHandle();

// Approves a downloaded file before it replaces its target; logs its reason
// when it refuses.
using DownloadCheck = std::function<bool(const std::filesystem::path&)>;

// Downloads the URL to `path` (through a temporary file beside it). False on
// a null handle, a local file that cannot be created ("could not open file:
// {}"), a failed, too slow or too large transfer or a non-2xx answer
// ("\"{}\" => \"{}\" download error: {}"), a refusal of `check`, or a failed
// rename; the old file is then untouched. `binary` is the open mode Windows
// needs; here both keep the bytes as sent. Never throws.
bool gf_downloadToFile(CURL* handle, const std::string& url, const std::filesystem::path& path, bool binary,
                       const DownloadCheck& check = {});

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
