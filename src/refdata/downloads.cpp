#include "refdata/downloads.hpp"

#include "foundation/app_hooks.hpp"
#include "foundation/atomic_file.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "foundation/text_file.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::mutex timeoutsMutex;
DownloadTimeouts timeouts;

std::string lf_env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

using Sink = std::function<bool(const char*, std::size_t)>;

extern "C" size_t lf_writeCallback(char* data, size_t size, size_t count, void* user)
{
    const auto& sink = *static_cast<const Sink*>(user);
    const size_t n = size * count;
    // Anything but n makes libcurl end the transfer with CURLE_WRITE_ERROR.
    return sink(data, n) ? n : 0;
}

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

thread_local UpdateServerWait* t_wait = nullptr;
thread_local NeededDownload* t_needed = nullptr;
thread_local std::string t_lastFailure;
thread_local bool t_endedByExit = false;
thread_local bool t_lastFailedHere = false;

// An exit (a close, an end, a restart) begun since the transfer began ends it.
bool lf_exitSince(std::uint64_t generation)
{
    return exiting.load() || runGeneration.load() != generation;
}

std::string lf_seconds(milliseconds duration)
{
    return fmt::format("{} s", (duration.count() + 500) / 1000);
}

// The server's part of a URL stays out of the lines that name the server.
std::string lf_serverPath(const std::string& url)
{
    const std::string server = gf_updateServerUrl();
    return url.rfind(server, 0) == 0 && url.size() > server.size() ? url.substr(server.size()) : url;
}

// One transfer's time: what this thread's wait allows an optional transfer,
// and when a needed one says how far it came.
struct TransferClock {
    Clock::time_point started = Clock::now();
    DownloadTimeouts limits;
    UpdateServerWait* wait = nullptr;
    NeededDownload* needed = nullptr;
    std::string url;
    std::uint64_t generation = runGeneration.load();
    enum class End { None, WaitOver, Exit } end = End::None;
    curl_off_t received = 0;
    curl_off_t total = 0;
    Clock::time_point nextSaid{};
    // A resumed transfer: the bytes the part file held before it, and where
    // another thread reads how far it came.
    curl_off_t before = 0;
    std::atomic<std::int64_t>* receivedOut = nullptr;
    std::atomic<std::int64_t>* totalOut = nullptr;

    // What the bytes received so far are worth at the fair rate.
    milliseconds earned() const
    {
        const auto bytes = static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0));
        return milliseconds(static_cast<std::int64_t>(bytes * 1000 / std::max<std::uint64_t>(limits.fairRate, 1)));
    }
    milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(Clock::now() - started); }
};

void lf_sayProgress(const TransferClock& clock)
{
    const milliseconds elapsed = clock.elapsed();
    const auto rate = clock.received * 1000 / std::max<std::int64_t>(elapsed.count(), 1);
    gf_showStatus(fmt::format("Downloading {} from the update server {}: {} bytes{} in {} ({} bytes a second); {} "
                              "needs {} and waits while bytes arrive: nothing arriving for {} ends the transfer",
                              lf_serverPath(clock.url), gf_updateServerUrl(), clock.received,
                              clock.total > 0 ? fmt::format(" of {}", clock.total) : std::string(),
                              lf_seconds(elapsed), rate, clock.needed->neededBy(), clock.needed->fileName(),
                              lf_seconds(clock.limits.lowSpeedTime)),
                  true);
}

// Called by libcurl about once a second also while nothing arrives, and
// while it connects: the wait is kept, and a needed transfer said, here.
extern "C" int lf_progressCallback(void* user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto& clock = *static_cast<TransferClock*>(user);
    clock.received = received;
    clock.total = total;
    if (clock.receivedOut)
        clock.receivedOut->store(clock.before + received);
    if (clock.totalOut && total > 0)
        clock.totalOut->store(clock.before + total);
    // An exit ends every transfer at once, and nothing more is said of it.
    if (lf_exitSince(clock.generation)) {
        clock.end = TransferClock::End::Exit;
        return 1;
    }
    const auto now = Clock::now();
    if (clock.needed) {
        if (now >= clock.nextSaid) {
            lf_sayProgress(clock);
            clock.nextSaid = now + clock.limits.progressEvery;
        }
        return 0;
    }
    // Only an optional transfer behind the fair rate waits; one that moves is no wait.
    const milliseconds elapsed = clock.elapsed();
    if (clock.wait && elapsed > clock.earned()) {
        if (elapsed >= clock.limits.waitSaidAfter)
            clock.wait->sayWaiting(clock.url, elapsed);
        if (now >= clock.wait->deadline()) {
            clock.end = TransferClock::End::WaitOver;
            return 1;
        }
    }
    return 0;
}

// An optional transfer is not even tried once this thread's wait is over,
// and no transfer once one under the wait failed on this machine.
bool lf_waitOver()
{
    return t_wait != nullptr && ((t_wait->over() && t_needed == nullptr) || !t_wait->failureHere().empty());
}

// A transfer not begun: the wait is over, or the program exits.
bool lf_untried()
{
    t_lastFailure.clear();
    t_lastFailedHere = false;
    t_endedByExit = exiting.load();
    if (t_endedByExit || lf_waitOver()) {
        t_lastFailure = t_endedByExit ? "the program exits" : "not tried";
        return true;
    }
    return false;
}

// Why a transfer that failed on this machine failed, with the remedy; empty
// when the cause is not here. Too few descriptors show in the library as a
// connection or a certificate file that fails: the system's own error names
// the cause.
std::string lf_localCause(CURL* handle, CURLcode code, const fs::path& target)
{
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_SSL_CACERT_BADFILE ||
        code == CURLE_SSL_CONNECT_ERROR) {
        long osError = 0;
        curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError);
        // The library does not always keep the error of a socket it could
        // not make: one made here tells.
        if (osError != EMFILE && osError != ENFILE) {
            const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (probe < 0)
                osError = errno;
            else
                ::close(probe);
        }
        if (osError == EMFILE || osError == ENFILE)
            return fmt::format("the connection could not be made: {}",
                               gf_saveFailureText(target, std::error_code(static_cast<int>(osError),
                                                                          std::generic_category())));
    }
    if (code == CURLE_SSL_CACERT_BADFILE) {
        std::string ca = lf_env("NORVANE_CA_FILE");
        if (ca.empty()) {
            char* system = nullptr;
            if (curl_easy_getinfo(handle, CURLINFO_CAINFO, &system) == CURLE_OK && system)
                ca = system;
        }
        int error = 0;
        if (!ca.empty()) {
            const int fd = ::open(ca.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                error = errno;
            else
                ::close(fd);
        }
        if (error == EMFILE || error == ENFILE)
            return fmt::format("the trusted certificates {} could not be opened: {}", ca,
                               gf_saveFailureText(target, std::error_code(error, std::generic_category())));
        return fmt::format("the trusted certificates {} cannot be read{}: make them readable for this user (the "
                           "package ca-certificates), or name a readable file in NORVANE_CA_FILE",
                           ca.empty() ? std::string("of the system") : ca,
                           error != 0 ? ": " + std::generic_category().message(error) : std::string());
    }
    if (code == CURLE_OUT_OF_MEMORY)
        return "out of memory: close other programs";
    return {};
}

// A needed transfer that was cut is said where the user reads: what follows
// is the error of the missing file, and this is its cause.
void lf_sayNeededCut(const std::string& url, curl_off_t received, milliseconds elapsed, std::string_view cause)
{
    const std::string server = gf_updateServerUrl();
    gf_showStatusToActOn(fmt::format("The update server {} did not send {} ({} bytes came in {}: {}). Check the "
                                     "network link and any firewall to {} (NORVANE_UPDATE_URL names the server)",
                                     server, lf_serverPath(url), received, lf_seconds(elapsed), cause, server));
}

// What one transfer came to: empty error when the whole body arrived with a
// 2xx answer; `cut` when it stalled, timed out or passed its cap.
struct TransferEnd {
    std::string error;
    std::string local; // the cause on this machine, with its remedy
    bool byExit = false;
    bool cut = false;
    curl_off_t received = 0;
    milliseconds elapsed{};
};

// One GET of the URL on the handle, every block handed to the sink.
TransferEnd lf_perform(CURL* handle, const std::string& url, const Sink& sink, const fs::path& target,
                       TransferClock& clock)
{
    clock.limits = gf_downloadTimeouts();
    clock.nextSaid = clock.started + clock.limits.waitSaidAfter;
    clock.wait = t_wait;
    clock.needed = t_needed;
    clock.url = url;
    milliseconds connect = clock.limits.connect;
    if (clock.wait && !clock.needed)
        connect = std::clamp(std::chrono::duration_cast<milliseconds>(clock.wait->deadline() - clock.started),
                             milliseconds(1), connect);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, lf_writeCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    // Error pages are no downloads.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    // A stall and the body's cap end a transfer, never its length in time:
    // no overall timeout.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, clock.limits.lowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(clock.limits.lowSpeedTime.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, lf_progressCallback);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &clock);
    // Several threads fetch; timeouts must not rely on signals.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    const std::string caFile = lf_env("NORVANE_CA_FILE");
    if (!caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());

    const CURLcode code = curl_easy_perform(handle);
    // The handle may serve another transfer: it must not call back into this clock.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
    TransferEnd result;
    result.elapsed = clock.elapsed();
    curl_off_t received = 0;
    if (curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK)
        result.received = received;
    // The optional checks after a needed download keep the part of the wait they had.
    if (clock.needed && clock.wait && !clock.wait->over())
        clock.wait->leaveOut(result.elapsed);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        bool timedOut = code == CURLE_OPERATION_TIMEDOUT;
        if (code == CURLE_ABORTED_BY_CALLBACK && clock.end == TransferClock::End::Exit) {
            result.byExit = true;
            result.error = "the program exits";
            return result;
        }
        result.local = lf_localCause(handle, code, target);
        if (code == CURLE_ABORTED_BY_CALLBACK && clock.end == TransferClock::End::WaitOver) {
            timedOut = true;
            result.error = fmt::format("{} bytes in {} when the wait of {} for the update server was over",
                                       clock.received, lf_seconds(result.elapsed), lf_seconds(clock.wait->total()));
        } else if (code == CURLE_HTTP_RETURNED_ERROR) {
            result.error = fmt::format("{} (HTTP status {})", curl_easy_strerror(code), status);
        } else if (timedOut) {
            result.error = fmt::format("{} after {}", curl_easy_strerror(code), lf_seconds(result.elapsed));
        } else {
            result.error = curl_easy_strerror(code);
        }
        // An announced length over the cap is refused before the body.
        result.cut = timedOut || code == CURLE_FILESIZE_EXCEEDED;
        if (!result.local.empty())
            result.error = result.local;
        if (timedOut && clock.wait && !clock.needed)
            clock.wait->end(url, result.error);
        return result;
    }
    if (status < 200 || status > 299)
        result.error = fmt::format("HTTP status {}", status);
    return result;
}

TransferEnd lf_perform(CURL* handle, const std::string& url, const Sink& sink, const fs::path& target)
{
    TransferClock clock;
    return lf_perform(handle, url, sink, target, clock);
}

} // namespace

std::string gf_updateServerUrl()
{
    std::string url = lf_env("NORVANE_UPDATE_URL");
    if (url.empty())
        url = kUpdateServerUrl;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::string gf_updateUrl(std::string_view serverPath)
{
    return gf_updateServerUrl() + std::string(serverPath);
}

DownloadTimeouts gf_downloadTimeouts()
{
    std::lock_guard lock(timeoutsMutex);
    return timeouts;
}

void gf_setDownloadTimeouts(const DownloadTimeouts& value)
{
    std::lock_guard lock(timeoutsMutex);
    timeouts = value;
}

UpdateServerWait::UpdateServerWait(std::chrono::milliseconds total, std::string what, std::string skipped)
    : m_total(total),
      m_deadline(Clock::now() + total),
      m_what(std::move(what)),
      m_skipped(std::move(skipped)),
      m_outer(t_wait)
{
    t_wait = this;
}

UpdateServerWait::~UpdateServerWait()
{
    t_wait = m_outer;
}

UpdateServerWait* UpdateServerWait::current()
{
    return t_wait;
}

void UpdateServerWait::sayWaiting(const std::string& url, std::chrono::milliseconds waited)
{
    if (m_said)
        return;
    m_said = true;
    const std::string server = gf_updateServerUrl();
    gf_showStatus(fmt::format("Waiting for the update server {} ({}, {} so far): {} goes on without it after {} at "
                              "the latest. Check the network link and any firewall to {} (NORVANE_UPDATE_URL names "
                              "the server)",
                              server, lf_serverPath(url), lf_seconds(waited), m_what, lf_seconds(m_total), server),
                  true);
}

void UpdateServerWait::end(const std::string& url, std::string_view cause)
{
    if (m_over)
        return;
    m_over = true;
    const std::string server = gf_updateServerUrl();
    gf_showStatusToActOn(fmt::format("The update server {} did not send {} in time ({}): {}. Check the network "
                                     "link and any firewall to {} (NORVANE_UPDATE_URL names the server)",
                                     server, lf_serverPath(url), cause, m_skipped, server));
}

void UpdateServerWait::leaveOut(std::chrono::milliseconds taken)
{
    m_deadline += taken;
}

void UpdateServerWait::noUsableAnswer(const std::string& url, std::string_view cause)
{
    m_failure = fmt::format("{}: {}", lf_serverPath(url), cause);
}

void UpdateServerWait::failedHere(std::string_view cause)
{
    if (m_failureHere.empty())
        m_failureHere = std::string(cause);
}

bool gf_updateServerGaveUp()
{
    return lf_waitOver();
}

NeededDownload::NeededDownload(std::string fileName, std::string neededBy)
    : m_fileName(std::move(fileName)),
      m_neededBy(std::move(neededBy)),
      m_outer(t_needed)
{
    t_needed = this;
}

NeededDownload::~NeededDownload()
{
    t_needed = m_outer;
}

std::string gf_updateServerFailure()
{
    return t_wait != nullptr ? t_wait->failure() : std::string();
}

std::string gf_updateLocalFailure()
{
    return t_wait != nullptr ? t_wait->failureHere() : std::string();
}

std::string gf_lastDownloadFailure()
{
    return t_lastFailure;
}

bool gf_lastDownloadFailedHere()
{
    return t_lastFailedHere;
}

bool gf_downloadEndedByExit()
{
    return t_endedByExit;
}

void lf_curlCleanup(CURL* handle)
{
    if (handle)
        curl_easy_cleanup(handle);
}

CurlHandle gf_makeCurlHandle()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return CurlHandle(curl_easy_init(), &lf_curlCleanup);
}

namespace {

// The end of a failed transfer into a file: said, and kept for the caller
// and the wait. A failure on this machine is the user's to mend: it is said
// on the terminal too, with its remedy, and no later transfer of the wait
// asks the server again; a failed transfer only in the log. After an exit
// nothing is said.
bool lf_downloadFailed(const std::string& url, const fs::path& path, const TransferEnd& transfer)
{
    t_endedByExit = transfer.byExit;
    t_lastFailure = transfer.error;
    t_lastFailedHere = !transfer.local.empty();
    if (transfer.byExit)
        return false;
    const std::string line = fmt::format("\"{}\" => \"{}\" download error: {}", url, path.string(), transfer.error);
    if (!transfer.local.empty()) {
        gf_showStatusToActOn(line);
        if (t_wait)
            t_wait->failedHere(transfer.error);
    } else {
        gf_logLine(line);
        if (t_wait)
            t_wait->noUsableAnswer(url, transfer.error);
    }
    return false;
}

// A local file that fails: its cause and remedy as a save's.
std::string lf_writeFailure(const fs::path& path, const std::error_code& error)
{
    return fmt::format("writing {} failed: {}", path.string(), gf_saveFailureText(path, error));
}

// Counts the bytes against the cap and writes them; a write that fails keeps
// its error, which is the cause the transfer's "failed writing" only follows.
struct FileSink {
    std::FILE* file = nullptr;
    std::uint64_t maxBytes = 0;
    std::uint64_t received = 0;
    bool tooLarge = false;
    std::error_code writeError;
    // Called before the first byte: a resumed part that the server answers
    // whole is written again from the start.
    std::function<bool()> first;
    bool started = false;

    bool operator()(const char* data, std::size_t n)
    {
        if (!started) {
            started = true;
            if (first && !first())
                return false;
        }
        received += n;
        if (received > maxBytes) {
            tooLarge = true;
            return false;
        }
        if (std::fwrite(data, 1, n, file) == n)
            return true;
        writeError = std::error_code(errno, std::generic_category());
        return false;
    }
};

// What the sink adds to the transfer's end: the cap, the local file's error.
void lf_sinkEnd(TransferEnd& transfer, const FileSink& sink, const fs::path& path, const std::string& url)
{
    if (sink.tooLarge) {
        transfer.error = fmt::format("more than {} bytes", sink.maxBytes);
        transfer.cut = true;
    }
    if (transfer.cut && t_needed && !transfer.byExit)
        lf_sayNeededCut(url, static_cast<curl_off_t>(sink.received), transfer.elapsed, transfer.error);
    if (sink.writeError && !transfer.byExit) {
        transfer.error = lf_writeFailure(path, sink.writeError);
        transfer.local = transfer.error;
    }
}

std::uint64_t lf_capOf(DownloadCap cap)
{
    const DownloadTimeouts limits = gf_downloadTimeouts();
    return cap == DownloadCap::Archive ? limits.maxBytes : limits.referenceFileMaxBytes;
}

} // namespace

bool gf_downloadToFile(CURL* handle, const std::string& url, const fs::path& path, bool binary,
                       const DownloadCheck& check, DownloadCap cap)
{
    (void)binary; // Windows' text mode would add CRs; the server's bytes are kept as sent
    if (!handle || lf_untried())
        return false;
    TemporaryFile temp = gf_createTemporaryFileFor(path);
    if (!temp.file) {
        const std::error_code error(errno, std::generic_category());
        gf_logLine(fmt::format("could not open file: {}: {}", path.string(), error.message()));
        TransferEnd failed;
        failed.error = lf_writeFailure(path, error);
        failed.local = failed.error;
        return lf_downloadFailed(url, path, failed);
    }
    // The announced length is refused by the library at once; a body sent
    // without one is counted here.
    FileSink sink;
    sink.file = temp.file.get();
    sink.maxBytes = lf_capOf(cap);
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBytes));
    TransferEnd transfer = lf_perform(handle, url, std::ref(sink), path);
    lf_sinkEnd(transfer, sink, path, url);
    std::error_code fileError = sink.writeError;
    const bool closed = gf_closeTemporaryFile(temp, transfer.error.empty(), fileError);
    if (transfer.error.empty() && !closed) {
        transfer.error = lf_writeFailure(path, fileError);
        transfer.local = transfer.error;
    }
    if (!transfer.error.empty())
        return lf_downloadFailed(url, path, transfer);
    std::error_code ignored;
    if (check && !check(temp.path)) {
        gf_logLine(fmt::format("\"{}\" => \"{}\" download refused", url, path.string()));
        t_lastFailure = "not the expected document";
        if (t_wait)
            t_wait->noUsableAnswer(url, t_lastFailure);
        fs::remove(temp.path, ignored);
        return false;
    }
    if (!gf_putTemporaryFileInPlace(temp.path, path, true, fileError)) {
        transfer.error = lf_writeFailure(path, fileError);
        transfer.local = transfer.error;
        return lf_downloadFailed(url, path, transfer);
    }
    return true;
}

bool gf_downloadToPart(CURL* handle, const std::string& url, const fs::path& part, DownloadCap cap,
                       std::atomic<std::int64_t>* received, std::atomic<std::int64_t>* total)
{
    if (!handle || lf_untried())
        return false;
    std::error_code ec;
    const std::uintmax_t kept = fs::is_regular_file(part, ec) ? fs::file_size(part, ec) : 0;
    const curl_off_t have = ec ? 0 : static_cast<curl_off_t>(kept);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(part.c_str(), "ab"), &std::fclose);
    if (!file) {
        TransferEnd failed;
        failed.error = lf_writeFailure(part, std::error_code(errno, std::generic_category()));
        failed.local = failed.error;
        return lf_downloadFailed(url, part, failed);
    }
    TransferClock clock;
    clock.before = have;
    clock.receivedOut = received;
    clock.totalOut = total;
    if (received)
        received->store(have);
    FileSink sink;
    sink.file = file.get();
    sink.maxBytes = lf_capOf(cap);
    sink.received = static_cast<std::uint64_t>(have);
    std::string range;
    if (have > 0) {
        range = fmt::format("{}-", have);
        curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
        // A server that sends the whole body again (no ranges) is written from the start.
        sink.first = [&] {
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            if (status == 206)
                return true;
            gf_logLine(fmt::format("\"{}\": the update server sent the whole file again, not the rest after the {} "
                                   "bytes kept in {}",
                                   url, have, part.string()));
            sink.received = 0;
            clock.before = 0;
            return std::fflush(file.get()) == 0 && ::ftruncate(::fileno(file.get()), 0) == 0 &&
                   std::fseek(file.get(), 0, SEEK_SET) == 0;
        };
    }
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.maxBytes));
    TransferEnd transfer = lf_perform(handle, url, std::ref(sink), part, clock);
    curl_easy_setopt(handle, CURLOPT_RANGE, nullptr);
    lf_sinkEnd(transfer, sink, part, url);
    // What arrived stays on disk, also when the transfer failed.
    if (std::fflush(file.get()) != 0 && !transfer.byExit && transfer.local.empty()) {
        transfer.error = lf_writeFailure(part, std::error_code(errno, std::generic_category()));
        transfer.local = transfer.error;
    }
    const int closed = std::fclose(file.release());
    if (closed != 0 && transfer.error.empty()) {
        transfer.error = lf_writeFailure(part, std::error_code(errno, std::generic_category()));
        transfer.local = transfer.error;
    }
    // A range past the end (the file on the server shorter than the part):
    // the part is no beginning of it, and the file is fetched whole.
    if (have > 0 && transfer.error.find("HTTP status 416") != std::string::npos) {
        gf_logLine(fmt::format("\"{}\": the update server has no bytes after the {} kept in {}: fetched whole",
                               url, have, part.string()));
        fs::remove(part, ec);
        return gf_downloadToPart(handle, url, part, cap, received, total);
    }
    if (!transfer.error.empty())
        return lf_downloadFailed(url, part, transfer);
    return true;
}

tzo::Version gf_downloadVersion(CURL* handle, const std::string& url)
{
    // Said once where the wait ended; what depends on it is skipped.
    if (lf_untried())
        return {};
    std::string body;
    std::string error = handle ? std::string() : std::string("no transfer handle");
    if (handle) {
        bool tooLarge = false;
        TransferEnd transfer = lf_perform(
            handle, url,
            [&](const char* data, std::size_t n) {
                if (body.size() + n > kMaxVersionFileSize) {
                    tooLarge = true;
                    return false;
                }
                body.append(data, n);
                return true;
            },
            fs::path(url).filename());
        if (transfer.byExit) {
            t_endedByExit = true;
            t_lastFailure = transfer.error;
            return {};
        }
        error = std::move(transfer.error);
        if (tooLarge) {
            error = fmt::format("more than {} bytes", kMaxVersionFileSize);
            transfer.cut = true;
        }
        if (transfer.cut && t_needed)
            lf_sayNeededCut(url, transfer.received, transfer.elapsed, error);
        if (!transfer.local.empty()) {
            t_lastFailure = error;
            t_lastFailedHere = true;
            gf_logProgressLine(fmt::format("\"{}\" download error: {}", url, error));
            gf_logLineMarked(fmt::format("downloading \"{}\" failed", url));
            if (t_wait)
                t_wait->failedHere(error);
            return {};
        }
    }
    if (!error.empty()) {
        t_lastFailure = error;
        gf_logLine(fmt::format("\"{}\" download error: {}", url, error));
        gf_logLineMarked(fmt::format("downloading \"{}\" failed", url));
        if (t_wait)
            t_wait->noUsableAnswer(url, error);
        return {};
    }
    const tzo::Version version = gf_parseVersionFile(body);
    if (version == tzo::Version{} && t_wait)
        t_wait->noUsableAnswer(url, "not a version file");
    return version;
}
namespace {

// A JSON version line counts only with all three members as integers; a
// partial object would otherwise read as, say, 8.9.0.
tzo::Version lf_parseVersionText(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first != text.npos && text[first] == '{') {
        const auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object())
            return {};
        for (const char* member : {"major", "minor", "patch"}) {
            const auto it = json.find(member);
            if (it == json.end() || !it->is_number_integer())
                return {};
        }
    }
    return gf_parseVersion(text);
}

} // namespace

tzo::Version gf_parseVersionFile(std::string_view body)
{
    if (body.substr(0, 3) == "\xEF\xBB\xBF")
        body.remove_prefix(3);
    const auto first = body.find_first_not_of(" \t\r\n");
    if (first != body.npos && body[first] == '{') {
        // A pretty-printed object's first line is only "{".
        const tzo::Version whole = lf_parseVersionText(body.substr(first));
        if (whole != tzo::Version{})
            return whole;
    }
    std::vector<std::string> lines;
    std::istringstream in{std::string(body)};
    gf_readLines(in, lines);
    if (lines.empty())
        return gf_parseVersion("");
    std::string_view line = lines.front();
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return lf_parseVersionText(line);
}

void gf_readLines(std::istream& in, std::vector<std::string>& lines)
{
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
}
