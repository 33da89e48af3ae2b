#include "app/status_line.hpp"

#include "app/main_window.hpp"
#include "foundation/text_file.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "foundation/terminal.hpp"
#include "foundation/version.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

constexpr std::int32_t kStatusSeconds = 25;
// A line the user must act on stays in the band at least this long.
constexpr auto kActOnShown = std::chrono::seconds(10);

// The lines to act on held at once, the latest kept: with the status line
// and a lasting condition they fill the band.
constexpr std::size_t kMostActOn = 3;

std::atomic<StatusLineNow> g_now{&std::chrono::steady_clock::now};

std::atomic<bool> g_windowless{false};
// Without a window the end for a user's error has said why already.
std::atomic<bool> g_endSaid{false};
// statusMutex: the last line the terminal got (empty: none yet), and why the
// user's close came, so that the last line can say why the program ends.
std::string g_lastTerminalLine;
std::string g_closedBecause;

// statusMutex: the lasting conditions held, in the order they were said.
struct Lasting {
    LastingLine kind;
    std::string key;
    std::string text;
};
std::vector<Lasting> g_lasting;
// How many of them are files or folders not saved: every save that works
// asks, and needs the mutex only while one is held.
std::atomic<int> g_notSavedHeld{0};

// At most this many of the lines that explained an error go into its band.
constexpr std::size_t kMostHints = 3;

// The window's own words: what asks for its fields, boxes and buttons, or is
// only about them. The terminal gets the line without them, or with what to
// do there instead; the log keeps the line as the window shows it, and after
// an install path error a line of its own says what to write without a window.
struct WindowWords {
    std::string_view window;
    std::string_view terminal;
    bool wholeLine = false;
};
constexpr WindowWords kWindowWords[] = {
    {", type full Install Path above, and press Enter", ""},
    {", type full Install Path to wanted version above and press Enter", ""},
    {", or type the install path above and press Enter", ""},
    {"(or check Liveries automatic)", "(or set LIG_AUTOMATIC to true in parameters.xml)"},
    {"Making changes to airport parking parameters is disabled while static parking takes place", "", true},
};

std::string lf_withoutWindowWords(std::string_view line)
{
    std::string text(line);
    for (const WindowWords& words : kWindowWords) {
        const std::size_t at = text.find(words.window);
        if (at == std::string::npos)
            continue;
        if (words.wholeLine)
            return {};
        text.replace(at, words.window.size(), words.terminal);
    }
    return text;
}

// statusMutex held, so the terminal shows the lines in the order the band did.
// With a window only what the window cannot say any more (why it ended) goes
// there too.
// The log marks a fault's line so that it stands out among the log's many;
// the terminal and the band carry only lines for the user, and no marker.
std::string lf_withoutLogMarker(std::string_view line)
{
    std::string text(line);
    std::size_t at = 0;
    while (at < text.size() && (text[at] == '\n' || text[at] == ' '))
        ++at;
    if (text.compare(at, g_logMarker.size(), g_logMarker) == 0)
        text.erase(at, g_logMarker.size());
    return text;
}

void lf_toTerminal(std::string_view line, bool evenWithWindow = false)
{
    if (!evenWithWindow && !g_windowless.load())
        return;
    std::string text = lf_withoutWindowWords(lf_withoutLogMarker(line));
    // The band shows when a line came; the terminal's lines all have one
    // form, without a time of day in front.
    if (text.size() > 9 && text[2] == ':' && text[5] == ':' && text[8] == ' ' &&
        std::all_of(text.begin(), text.begin() + 8, [](char c) { return c == ':' || (c >= '0' && c <= '9'); }))
        text.erase(0, 9);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (text.empty())
        return;
    gf_toTerminal(text);
    g_lastTerminalLine = std::move(text);
}

// statusMutex held: the band holds more than the status line, and may take
// more than its own height.
bool lf_bandTallLocked()
{
    const auto& o = mainWindowObject;
    return !o.lastingLines.empty() || !o.actOnLines.empty();
}

// statusMutex held: the lines to act on that have been seen long enough
// give way (a line said before the band was ever painted has not been seen
// at all).
void lf_dropSeenActOnLocked()
{
    const auto now = g_now.load()();
    std::erase_if(mainWindowObject.actOnLines, [&](const tzo::MainWindowObject::HeldLine& line) {
        return line.shownAt && now - *line.shownAt >= kActOnShown;
    });
}

// statusMutex held. The band is invalidated under the mutex: invalidation
// only queues a paint, and the painter takes the mutex on the window thread.
void lf_showStatusLocked(std::string_view text, bool log, bool toTerminal = true, bool keepHints = false)
{
    auto& o = mainWindowObject;
    // The terminal keeps every line, also those an error line hides. Once
    // the exit has begun the window may be gone before anyone reads its band:
    // what asks to be logged then reaches the terminal with a window too.
    const bool logged = log && !text.empty();
    if (toTerminal)
        lf_toTerminal(text, logged && exiting.load());
    // A line that asks to be logged is logged, whatever the band shows: a
    // save that failed after an error must not be lost with it.
    if (!o.errorText.empty()) {
        if (logged)
            gf_logLineString(std::string(text));
        return;
    }
    // The lines that say what to mend come just before the error they
    // explain; a status line in between starts afresh.
    if (!text.empty() && !keepHints)
        o.errorHints.clear();
    const bool wasTall = lf_bandTallLocked();
    o.statusText = lf_withoutLogMarker(text);
    o.statusShownAt = text.empty() ? 0 : std::max(o.statusClock, 1);
    // A line to act on gives way to later lines only once it has been seen.
    lf_dropSeenActOnLocked();
    if (logged)
        gf_logLineString(std::string(text));
    // With more lines below it the band may take more than its own height.
    gf_invalidateMainWindow(wasTall || lf_bandTallLocked() ? kErrorBand : kStatusBand);
}

void lf_showStatusToActOn(std::string_view text)
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    lf_showStatusLocked(text, true);
    if (!o.errorText.empty() || text.empty())
        return;
    // Below those still held; its time counts from when the band shows it:
    // a line said before the window was painted waits for it. Without a
    // window nobody looks at the band.
    std::erase_if(o.actOnLines, [&](const tzo::MainWindowObject::HeldLine& line) { return line.text == o.statusText; });
    std::optional<std::chrono::steady_clock::time_point> shownAt;
    if (o.bandPainted || g_windowless.load())
        shownAt = g_now.load()();
    o.actOnLines.push_back({o.statusText, shownAt});
    if (o.actOnLines.size() > kMostActOn)
        o.actOnLines.erase(o.actOnLines.begin());
    gf_invalidateMainWindow(kErrorBand);
}

void lf_showStatus(std::string_view text, bool log)
{
    std::lock_guard lock(mainWindowObject.statusMutex);
    lf_showStatusLocked(text, log);
}

// The error line that follows says this fault for the terminal.
void lf_showStatusBeforeError(std::string_view text)
{
    std::lock_guard lock(mainWindowObject.statusMutex);
    lf_showStatusLocked(text, true, false);
}

void lf_clearStatus()
{
    lf_showStatus({}, true);
}

void lf_showError(std::string_view message)
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    o.statusText.clear();
    o.statusShownAt = 0;
    o.errorText.assign(message);
    // The band shows the lines that explained the error with it: they were
    // logged (and headless written) already. Only the error's own step's:
    // what another thread said meanwhile explains nothing here.
    // A numbered error is "Error NN" wherever it is read.
    o.errorBand = !message.empty() && message.front() >= '0' && message.front() <= '9'
                      ? fmt::format("Error {}", message)
                      : std::string(message);
    for (const auto& [thread, hint] : o.errorHints)
        if (thread == std::this_thread::get_id())
            o.errorBand += "\n" + hint;
    o.errorHints.clear();
    const std::string line = fmt::format("Error {}", message);
    gf_logLineString(line);
    lf_toTerminal(line);
    gf_invalidateMainWindow(kErrorBand);
}

// A status line like any other, logged as given; it leaves the lines that
// explain an error of another step where they are.
void lf_logProgressLine(std::string_view text)
{
    std::lock_guard lock(mainWindowObject.statusMutex);
    lf_showStatusLocked(text, true, true, true);
}

// statusMutex held: the band shows every lasting condition, a line each,
// the kind that holds the program up most first, each kind's in the order
// said.
void lf_showLastingLocked()
{
    auto& o = mainWindowObject;
    std::vector<const Lasting*> held;
    for (const Lasting& l : g_lasting)
        held.push_back(&l);
    std::stable_sort(held.begin(), held.end(), [](const Lasting* a, const Lasting* b) { return a->kind < b->kind; });
    std::vector<std::string> lines;
    for (const Lasting* l : held)
        lines.push_back(lf_withoutLogMarker(l->text));
    if (lines == o.lastingLines)
        return;
    o.lastingLines = std::move(lines);
    gf_invalidateMainWindow(kErrorBand);
}

void lf_countNotSaved()
{
    g_notSavedHeld.store(static_cast<int>(
        std::count_if(g_lasting.begin(), g_lasting.end(), [](const Lasting& l) { return l.kind == LastingLine::notSaved; })));
}

void lf_sayLasting(LastingLine kind, std::string_view key, std::string_view text)
{
    std::lock_guard lock(mainWindowObject.statusMutex);
    gf_logLineString(std::string(text));
    lf_toTerminal(text, exiting.load());
    std::erase_if(g_lasting, [&](const Lasting& l) { return l.kind == kind && l.key == key; });
    g_lasting.push_back({kind, std::string(key), std::string(text)});
    lf_countNotSaved();
    lf_showLastingLocked();
}

void lf_endLasting(LastingLine kind, std::string_view key)
{
    if (kind == LastingLine::notSaved && g_notSavedHeld.load() == 0)
        return;
    std::lock_guard lock(mainWindowObject.statusMutex);
    std::erase_if(g_lasting, [&](const Lasting& l) { return l.kind == kind && (key.empty() || l.key == key); });
    lf_countNotSaved();
    lf_showLastingLocked();
}

void lf_logErrorCause(std::string_view text)
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    gf_logLineString(std::string(text));
    lf_toTerminal(text);
    if (o.errorHints.size() == kMostHints)
        o.errorHints.erase(o.errorHints.begin());
    o.errorHints.emplace_back(std::this_thread::get_id(), text);
}

void lf_clearError()
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    o.errorText.clear();
    o.errorBand.clear();
    gf_invalidateMainWindow(kErrorBand);
}

// What stopped, in the user's words: the catching function's name means
// nothing to the user, and no user line carries one.
struct CatcherWords {
    std::string_view name;
    std::string_view words;
};
constexpr CatcherWords kCatcherWords[] = {
    {"lf_startUpNRVX", "The start-up stopped"},
    {"mainLoop", "The main loop stopped"},
    {"lf_wndProc", "The window could not do what was asked"},
    {"lf_paintStatusWindow", "The window could not be painted"},
    {"FinalExit", "The exit stopped"},
    {"SimClient", "The simulator link stopped"},
    {"checkVersion", "The version check stopped"},
};

std::string lf_whatStopped(std::string_view name)
{
    for (const CatcherWords& c : kCatcherWords)
        if (c.name == name)
            return std::string(c.words);
    return fmt::format("{} stopped", kProgramName);
}

void lf_systemError(std::string_view name, std::string_view message)
{
    gf_showError(fmt::format("{}: {}", lf_whatStopped(name), message));
    gf_requestExit(ExitReason::SYSTEM_ERROR, 0);
}

void lf_sortException(std::string_view name);

void lf_logException(std::string_view name)
{
    // Outside a catch block a bare rethrow would end the program.
    if (!std::current_exception()) {
        gf_logLineMarked(fmt::format("{}: no exception to report", lf_whatStopped(name)));
        return;
    }
    // Reporting may fail in turn (no memory for the line): the exit is still
    // asked for, and nothing leaves the catch block of the thread's top.
    try {
        lf_sortException(name);
    } catch (...) {
        static constexpr char kNoMemory[] = "An error could not be reported (no memory?): the program ends\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, kNoMemory, sizeof kNoMemory - 1);
        try {
            gf_requestExit(ExitReason::SYSTEM_ERROR, 0);
        } catch (...) {
        }
    }
}

void lf_sortException(std::string_view name)
{
    // The program's user error and the formatting error are runtime errors
    // too, so they are sorted out first.
    try {
        throw;
    } catch (const tzo::UserErrorException& e) {
        gf_showError(e.what());
    } catch (const fmt::format_error& e) {
        gf_showError(fmt::format("A text could not be formatted: {}", e.what()));
    } catch (const std::bad_alloc&) {
        lf_systemError(name, "out of memory");
    } catch (const std::out_of_range& e) {
        lf_systemError(name, e.what());
    } catch (const std::runtime_error& e) {
        lf_systemError(name, e.what());
    } catch (const std::exception& e) {
        lf_systemError(name, e.what());
    } catch (...) {
        gf_showError("Unknown exception");
    }
}

} // namespace

void gf_fillStatusLineHooks(AppHooks& hooks)
{
    hooks.showStatus = lf_showStatus;
    hooks.showStatusBeforeError = lf_showStatusBeforeError;
    hooks.clearStatus = lf_clearStatus;
    hooks.showError = lf_showError;
    hooks.clearError = lf_clearError;
    hooks.logProgressLine = lf_logProgressLine;
    hooks.showStatusToActOn = lf_showStatusToActOn;
    hooks.logErrorCause = lf_logErrorCause;
    hooks.sayLasting = lf_sayLasting;
    hooks.endLasting = lf_endLasting;
    hooks.logException = lf_logException;
}

void gf_setWindowless(bool windowless)
{
    g_windowless.store(windowless);
}

bool gf_windowless()
{
    return g_windowless.load();
}

void gf_showClosingStatus(std::string_view why, bool log)
{
    {
        std::lock_guard lock(mainWindowObject.statusMutex);
        g_closedBecause.assign(why);
    }
    gf_showStatus(fmt::format("{}, closing {} ...", why, kProgramName), log);
}

void gf_sayWhyEnded(int code)
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    // With a window that said nothing on the terminal, the window said it and
    // is gone. Without one, or once the terminal got lines, its last line
    // says why the program ends, whoever ended it.
    // What is still not saved is said whoever said the rest.
    std::string notSaved;
    for (const Lasting& l : g_lasting)
        if (l.kind == LastingLine::notSaved)
            notSaved += fmt::format("{}{}", notSaved.empty() ? "; not saved: " : ", ", l.key);
    if (code == 0 && !g_windowless.load() && g_lastTerminalLine.empty() && notSaved.empty())
        return;
    if (g_windowless.load() && g_endSaid.load() && notSaved.empty())
        return;
    std::string why;
    if (code != 0) {
        why = !o.errorText.empty()    ? o.errorText
              : !o.statusText.empty() ? o.statusText
                                      : std::string("Log.txt says why");
    } else {
        const std::string closing = fmt::format("{}, closing {} ...", g_closedBecause, kProgramName);
        if (!g_closedBecause.empty() && g_lastTerminalLine == closing && notSaved.empty())
            return;  // the closing line is the last word already
        switch (exitReason.load()) {
        case ExitReason::SIM_WAS_CLOSED: why = "the simulator closed its link"; break;
        case ExitReason::USER_CLOSED_SIM:
            why = g_closedBecause.empty() ? std::string("closed by the user") : g_closedBecause;
            break;
        default: why = "Log.txt says why"; break;
        }
    }
    lf_toTerminal(fmt::format("{} ended with exit code {}: {}{}", kProgramName, code, why, notSaved), true);
}

void gf_nothingLeftToDo()
{
    if (!g_windowless.load())
        return;
    lf_logProgressLine(fmt::format("{} has nothing left to do without a window and ends: mend what the lines above "
                                   "say, then start it again",
                                   kProgramName));
    g_endSaid.store(true);
    gf_requestExit(ExitReason::USER_ERROR, 0);
}

void gf_tickStatusClock()
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    ++o.statusClock;
    if (o.statusShownAt >= 1 && o.statusClock - o.statusShownAt >= kStatusSeconds)
        lf_showStatusLocked({}, true);
}

void gf_resetStatusClock()
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    o.statusClock = 0;
    o.statusShownAt = 0;
}

void gf_setStatusLineNow(StatusLineNow now)
{
    g_now.store(now ? now : &std::chrono::steady_clock::now);
}

void gf_bandPaintedLocked()
{
    auto& o = mainWindowObject;
    o.bandPainted = true;
    for (tzo::MainWindowObject::HeldLine& line : o.actOnLines)
        if (!line.shownAt)
            line.shownAt = g_now.load()();
}
