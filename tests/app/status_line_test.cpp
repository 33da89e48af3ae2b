/*
 * Tests the status and error lines kept in mainWindowObject. It covers their 25-second expiry
 * driven by gf_tickStatusClock and how an error line hides later status lines while their log
 * lines still reach Log.txt. It also covers where save lines go with or without a window and
 * during the exit, and how the green band orders the status line, lines to act on and lasting
 * lines. Further tests cover how gf_logException turns a caught exception into an error line and
 * maybe an exit request, the headless window-state lines, band invalidation, workers racing a
 * painter on statusMutex, and resetShownState. mainWindowObject is one shared object, so each
 * fixture test resets its status state before and after.
 */
#include "main_window_fixture.hpp"

#include "app/main_window_paint.hpp"
#include "app/status_line.hpp"
#include "app/window_state_lines.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "support/test_support.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using apptest::MainWindowTest;

namespace {

// Snapshot of the three status fields, copied together under one lock so a test compares one
// consistent state.
struct StatusLine {
    std::string status;
    std::string error;
    int shownAt;
};

// Copies the fields under statusMutex, the same mutex StatusPainter takes, so a snapshot never
// mixes fields from before and after another thread's update.
StatusLine lf_statusLine()
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    return StatusLine{o.statusText, o.errorText, o.statusShownAt};
}

class StatusLineTest : public ::testing::Test {
protected:
    // installHooks runs before the reset. TearDown resets again so a later test, fixture or not,
    // starts with an empty status and error line.
    void SetUp() override
    {
        apptest::installHooks();
        apptest::resetStatusLine();
    }
    void TearDown() override { apptest::resetStatusLine(); }
};

} // namespace

// A line shown at clock 0 records shownAt 1, and shownAt is 0 once the line is gone. The line
// survives 25 ticks and the 26th clears it.
TEST_F(StatusLineTest, lineShownAtClockZeroClearsWhenTheClockReaches26)
{
    gf_showStatus("Waiting for Prepar3Dv5 ...");
    EXPECT_EQ(lf_statusLine().shownAt, 1);
    for (int second = 1; second <= 25; ++second)
        gf_tickStatusClock();
    EXPECT_EQ(lf_statusLine().status, "Waiting for Prepar3Dv5 ..."); // clock 25
    gf_tickStatusClock();                                              // clock 26
    EXPECT_EQ(lf_statusLine().status, "");
    EXPECT_EQ(lf_statusLine().shownAt, 0);
}

// Trace: ten ticks, then "first" records 10. After 24 more ticks (clock 34) "second" is shown and
// restarts the count. 24 further ticks keep it, 48 ticks after "first". The 25th tick after
// "second" clears it.
TEST_F(StatusLineTest, aNewLineRestartsTheTwentyFiveSeconds)
{
    for (int second = 0; second < 10; ++second)
        gf_tickStatusClock();
    gf_showStatus("first");
    EXPECT_EQ(lf_statusLine().shownAt, 10);
    for (int second = 0; second < 24; ++second)
        gf_tickStatusClock();
    gf_showStatus("second");
    for (int second = 0; second < 24; ++second)
        gf_tickStatusClock();
    EXPECT_EQ(lf_statusLine().status, "second");
    gf_tickStatusClock();
    EXPECT_EQ(lf_statusLine().status, "");
}

// The error line takes the band. A later status with the log flag still reaches Log.txt but is not
// shown, one without the flag reaches neither, and statusText ends up empty.
TEST_F(StatusLineTest, errorLineBlocksLaterStatusLinesButNotTheirLogLines)
{
    testsupport::TempDir dir;
    gf_openLog(dir / "Log.txt");
    gf_showStatus("shown and logged", true);
    gf_showError("42: no data base");
    gf_showStatus("hidden but logged", true);
    gf_showStatus("hidden and not logged", false);
    // Flushed before reading so buffered log lines are in the file. The log is closed only after
    // the read.
    gf_flushLog();
    const auto log = testsupport::readFile(dir / "Log.txt");
    gf_closeLog();

    const auto line = lf_statusLine();
    EXPECT_EQ(line.error, "42: no data base");
    EXPECT_EQ(line.status, "");
    EXPECT_THAT(log, ::testing::HasSubstr("shown and logged"));
    // The log writes an error line as "Error " followed by its number and text.
    EXPECT_THAT(log, ::testing::HasSubstr("Error 42: no data base"));
    EXPECT_THAT(log, ::testing::HasSubstr("hidden but logged"));
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("hidden and not logged")));
}

namespace {

// Standard error into a file for a while, as a terminal that keeps what it got.
class TerminalCapture {
public:
    // Keeps a duplicate of the current stderr, then points descriptor 2 at the truncated file. The
    // file's own descriptor is closed after dup2 because descriptor 2 now holds the file open.
    explicit TerminalCapture(const std::filesystem::path& file)
        : m_saved(::dup(STDERR_FILENO))
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    // Puts the saved stderr back and closes the duplicate. The test reads terminal.txt only after
    // this has run, so later output goes to the real stderr again.
    ~TerminalCapture()
    {
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    // Not copyable: two copies would restore and close the same saved descriptor twice.
    TerminalCapture(const TerminalCapture&) = delete;
    TerminalCapture& operator=(const TerminalCapture&) = delete;

private:
    // Duplicate of the stderr that was in place before the capture.
    int m_saved;
};

} // namespace

// A save after an error line, failed then done: both lines reach Log.txt,
// headless and with a window; once the exit has begun (the window about to
// go) they reach the terminal with a window too, in the terminal's one form.
TEST_F(StatusLineTest, savesAfterAnErrorReachTheLogWithOrWithoutAWindow)
{
    // windowless and exitBegun set the conditions for one pass. onTerminal says whether the two
    // save lines must reach stderr.
    struct Row {
        const char* what;
        bool windowless;
        bool exitBegun;
        bool onTerminal;
    };
    // Only a window outside the exit keeps the lines off the terminal. Headless always writes
    // them, and so does a window once the exit has begun.
    const Row rows[] = {
        {"headless", true, false, true},
        {"headless, in the exit", true, true, true},
        {"with a window", false, false, false},
        {"with a window, in the exit", false, true, true},
    };
    // The first nine characters are the band's time of day and a space. The terminal check drops
    // them with substr(9) and expects no "18:02" at all.
    const std::string failed =
        "18:02:17 saving \"airports/learned/stock/LSZH.xml\" did not succeed: Not a directory";
    const std::string done = "18:02:18 \"airports/learned/stock/LSZH.xml\" saved with 1 update";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts with an empty status line, a fresh directory and its own log, so rows
        // cannot see each other's lines.
        apptest::resetStatusLine();
        testsupport::TempDir dir;
        gf_openLog(dir / "Log.txt");
        // Set before the capture and the calls, and put back to false after the scope, so the next
        // row and later tests start with a window.
        gf_setWindowless(row.windowless);
        {
            // Scoped so stderr is restored before terminal.txt is read below.
            const TerminalCapture terminal(dir / "terminal.txt");
            gf_showError("78: the simulator's stream broke the protocol");
            // exiting is raised only around the two saves and lowered inside the scope, so the
            // flag does not carry into the next row.
            exiting.store(row.exitBegun);
            gf_showStatus(failed, true);
            gf_showStatus(done, true);
            exiting.store(false);
        }
        gf_setWindowless(false);
        gf_flushLog();
        const std::string log = testsupport::readFile(dir / "Log.txt");
        const std::string said = testsupport::readFile(dir / "terminal.txt");
        gf_closeLog();
        EXPECT_THAT(log, ::testing::HasSubstr(failed + "\n"));
        EXPECT_THAT(log, ::testing::HasSubstr(done + "\n"));
        // The saves neither replace nor clear the error line in any row.
        EXPECT_EQ(lf_statusLine().error, "78: the simulator's stream broke the protocol") << "the band keeps the error";
        if (row.onTerminal) {
            // Without the band's time of day: every terminal line has one form.
            EXPECT_THAT(said, ::testing::HasSubstr(failed.substr(9) + "\n" + done.substr(9) + "\n"));
            EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("18:02")));
        } else {
            EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("LSZH")));
        }
    }
}

namespace {

// The current time the status line sees once lf_testNow is installed. Each step sets it to the
// row's start plus the step's second.
std::chrono::steady_clock::time_point g_testNow{};

// Handed to gf_setStatusLineNow so the ten-second holds are measured on g_testNow rather than the
// steady clock.
std::chrono::steady_clock::time_point lf_testNow()
{
    return g_testNow;
}

// Builds the band as it would be shown. It copies the act-on texts and passes them with statusText
// and lastingLines to gf_greenBandLines, all while holding statusMutex.
std::vector<std::string> lf_band()
{
    auto& o = mainWindowObject;
    std::lock_guard lock(o.statusMutex);
    std::vector<std::string> actOn;
    for (const auto& line : o.actOnLines)
        actOn.push_back(line.text);
    return gf_greenBandLines(o.statusText, actOn, o.lastingLines);
}

// Takes statusMutex before calling gf_bandPaintedLocked, whose name says the caller holds it. For
// lines said before any paint, this call is what starts their ten seconds.
void lf_paintBand()
{
    std::lock_guard lock(mainWindowObject.statusMutex);
    gf_bandPaintedLocked();
}

} // namespace

// A line the user must act on and the lines after it, each at a second of a
// test clock: the band after each.
TEST_F(StatusLineTest, aLineToActOnStaysTenSecondsFromWhenTheBandFirstShowsIt)
{
    // One moment of a row: the fake-clock second, what is said then, and the band expected right
    // after.
    struct Step {
        int second;
        std::function<void()> say;
        std::vector<std::string> band;
    };
    // paintedBefore marks the band painted at the row's start. Without it, act-on lines said
    // earlier wait for lf_paintBand to start their hold.
    struct Row {
        const char* what;
        bool paintedBefore;
        std::vector<Step> steps;
    };
    const std::string refused = "\"roaming/Norvane_P3D/parameters.xml\": MAX_LIVE refused: its value holds a control "
                                "byte, its default 100 is used; the file keeps what it holds";
    const std::string noAnswer = "The update server https://127.0.0.1:8443 gave no usable answer "
                                 "(/downloads/aig/version.json: HTTP 500): the next start checks again";
    // Each helper returns a closure that copies the line, so the table can hold the calls and run
    // them later.
    const auto actOn = [](const std::string& line) { return [line] { gf_showStatusToActOn(line); }; };
    const auto status = [](const std::string& line) { return [line] { gf_showStatus(line, true); }; };
    // Row 1: said at 0, the line stays under later status lines at 9 and is gone at 10. Row 2:
    // holds end at 10 and 12. Row 3: nothing is painted until 30, so both holds run to 40. Row 4:
    // 26 status-clock ticks clear the status line and take a seen act-on line with them.
    const Row rows[] = {
        {"held below later lines for 10 s", true,
         {{0, actOn(noAnswer), {noAnswer}},
          {1, status("Waiting for Prepar3Dv5 ..."), {"Waiting for Prepar3Dv5 ...", noAnswer}},
          {9, status("Scanning for liveries ..."), {"Scanning for liveries ...", noAnswer}},
          {10, status("Scanning for addon airports ..."), {"Scanning for addon airports ..."}}}},
        {"a second line to act on comes below the first, each held its own 10 s", true,
         {{0, actOn(noAnswer), {noAnswer}},
          {2, actOn(refused), {noAnswer, refused}},
          {3, status("Waiting for Prepar3Dv5 ..."), {"Waiting for Prepar3Dv5 ...", noAnswer, refused}},
          {10, status("Scanning for liveries ..."), {"Scanning for liveries ...", refused}},
          {12, status("Scanning for addon airports ..."), {"Scanning for addon airports ..."}}}},
        {"said before the window was painted, each: their 10 s begin when the band first shows them", false,
         {{0, actOn(refused), {refused}},
          {1, actOn(noAnswer), {refused, noAnswer}},
          {2, status("RealTraffic detected at this PC"), {"RealTraffic detected at this PC", refused, noAnswer}},
          {30, lf_paintBand, {"RealTraffic detected at this PC", refused, noAnswer}},
          {39, status("Waiting for Prepar3Dv5 ..."), {"Waiting for Prepar3Dv5 ...", refused, noAnswer}},
          {40, status("Scanning for liveries ..."), {"Scanning for liveries ..."}}}},
        {"a status line that clears itself takes it along once seen", true,
         {{0, actOn(noAnswer), {noAnswer}},
          {26, [] { for (int i = 0; i < 26; ++i) gf_tickStatusClock(); }, {}}}},
    };
    // Installed once for all rows and removed after the loop, so later tests use the real clock.
    gf_setStatusLineNow(lf_testNow);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        apptest::resetStatusLine();
        // The real now serves only as a base. Every step sets g_testNow to an offset from it, so
        // real time passing does not move the band.
        const auto start = std::chrono::steady_clock::now();
        g_testNow = start;
        if (row.paintedBefore)
            lf_paintBand();
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.second);
            g_testNow = start + std::chrono::seconds(step.second);
            step.say();
            EXPECT_EQ(lf_band(), step.band);
        }
    }
    gf_setStatusLineNow(nullptr);
}

// Every lasting condition at once, a line each, the one that holds the
// program up most first, below what just happened.
TEST_F(StatusLineTest, theBandShowsEveryLastingConditionALineEach)
{
    // Lasting lines go under the status line in a fixed rank rather than in the order said:
    // simulatorWait, then feedSilent, then notSaved.
    const std::string notSaved = "\"roaming/Norvane_P3D/parameters.xml\" not saved: Permission denied";
    const std::string silent = "Traffic feed: nothing received on UDP port 49005 for a while: is RealTraffic running "
                               "and sending to this machine, to that port?";
    const std::string wait = "Still waiting for Prepar3Dv5 after 30 s: tried the pipe";
    gf_sayLasting(LastingLine::notSaved, "roaming/Norvane_P3D/parameters.xml", notSaved);
    gf_sayLasting(LastingLine::feedSilent, "Traffic", silent);
    gf_showStatus("Waiting for RealTraffic to connect to Norvane_P3D ...", true);
    EXPECT_EQ(lf_band(), (std::vector<std::string>{"Waiting for RealTraffic to connect to Norvane_P3D ...", silent,
                                                   notSaved}));
    // Said last, yet placed directly under the status line, above the older feed and save lines.
    gf_sayLasting(LastingLine::simulatorWait, {}, wait);
    EXPECT_EQ(lf_band(), (std::vector<std::string>{"Waiting for RealTraffic to connect to Norvane_P3D ...", wait,
                                                   silent, notSaved}));
    // A lasting line ends by kind plus the key it was said with, or by kind alone when said
    // without a key. notSaved, never ended, stays.
    gf_endLasting(LastingLine::feedSilent, "Traffic");
    gf_endLasting(LastingLine::simulatorWait);
    EXPECT_EQ(lf_band(), (std::vector<std::string>{"Waiting for RealTraffic to connect to Norvane_P3D ...", notSaved}));
}

// clearStatus leaves the error in place. Only after clearError does a new status line show again.
TEST_F(StatusLineTest, clearStatusLeavesTheErrorAndClearErrorRemovesIt)
{
    gf_showError("broken");
    gf_clearStatus();
    EXPECT_EQ(lf_statusLine().error, "broken");
    gf_clearError();
    EXPECT_EQ(lf_statusLine().error, "");
    gf_showStatus("after the error");
    EXPECT_EQ(lf_statusLine().status, "after the error");
}

// With the log flag false the line is shown in the band but stays out of Log.txt.
TEST_F(StatusLineTest, statusWithoutLogFlagStaysOutOfTheLog)
{
    testsupport::TempDir dir;
    gf_openLog(dir / "Log.txt");
    gf_showStatus("Close window button clicked, closing Norvane_P3D ...", false);
    gf_flushLog();
    const auto log = testsupport::readFile(dir / "Log.txt");
    gf_closeLog();
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("Close window button")));
    EXPECT_EQ(lf_statusLine().status, "Close window button clicked, closing Norvane_P3D ...");
}

namespace {

// catcher is the name passed to gf_logException and picks the wording of the error line. It
// defaults to "mainLoop", which gives the "The main loop stopped: " prefix.
struct ReporterCase {
    const char* what;
    std::function<void()> raise;
    std::string errorLine;
    bool exitRequested;
    const char* catcher = "mainLoop";
};

} // namespace

TEST_F(StatusLineTest, reporterSortsExceptionsIntoErrorLinesAndExitRequests)
{
    const auto boom = [] { throw std::runtime_error("boom"); };
    // User and format errors only set the error line. Out-of-range, allocation, system, runtime
    // and logic errors also request one exit with SYSTEM_ERROR and 0 seconds. A thrown int gives
    // "Unknown exception" and no exit. An unknown catcher name falls back to naming the program.
    const ReporterCase cases[] = {
        {"user error", [] { throw tzo::UserErrorException(99, "no liveries found"); }, "no liveries found", false},
        {"format error", [] { throw fmt::format_error("invalid format string"); },
         "A text could not be formatted: invalid format string", false},
        {"out of range", [] { throw std::out_of_range("vector::at"); }, "The main loop stopped: vector::at", true},
        {"allocation", [] { throw std::bad_alloc(); }, "The main loop stopped: out of memory", true},
        {"system error", [] { throw tzo::SysErrorException(40, "log"); },
         fmt::format("The main loop stopped: {}", tzo::SysErrorException(40, "log").what()), true},
        {"runtime error", [] { throw std::runtime_error("boom"); }, "The main loop stopped: boom", true},
        {"logic error", [] { throw std::logic_error("bad state"); }, "The main loop stopped: bad state", true},
        {"not standard", [] { throw 17; }, "Unknown exception", false},
        // What stopped, in the user's words, never the name of the function that caught it.
        {"start-up", boom, "The start-up stopped: boom", true, "lf_startUpNRVX"},
        {"window", boom, "The window could not do what was asked: boom", true, "lf_wndProc"},
        {"painting", boom, "The window could not be painted: boom", true, "lf_paintStatusWindow"},
        {"exit", boom, "The exit stopped: boom", true, "FinalExit"},
        {"simulator link", boom, "The simulator link stopped: boom", true, "SimClient"},
        {"version check", boom, "The version check stopped: boom", true, "checkVersion"},
        {"a catcher not known", boom, "Norvane_P3D stopped: boom", true, "lf_somethingNew"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        apptest::resetStatusLine();
        // Exit requests are cleared per case so size 1 counts only this case's request.
        apptest::clearExitRequests();
        // gf_logException runs inside the catch, where a current exception exists for it to sort.
        try {
            c.raise();
        } catch (...) {
            gf_logException(c.catcher);
        }
        EXPECT_EQ(lf_statusLine().error, c.errorLine);
        const auto exits = apptest::exitRequests();
        if (c.exitRequested) {
            ASSERT_EQ(exits.size(), 1u);
            EXPECT_EQ(exits[0].reason, ExitReason::SYSTEM_ERROR);
            EXPECT_EQ(exits[0].seconds, 0);
        } else {
            EXPECT_TRUE(exits.empty());
        }
    }
}

// With no exception in flight, gf_logException sets no error line and requests no exit.
TEST_F(StatusLineTest, reporterOutsideACatchBlockDoesNotEndTheProgram)
{
    gf_logException("mainLoop");
    EXPECT_EQ(lf_statusLine().error, "");
    EXPECT_TRUE(apptest::exitRequests().empty());
}

// The headless lines, looked at once a second as the main loop does: each
// row gives the facts at some seconds and the lines said at them.
TEST(WindowStateLines, sayOnlyWhatIsTrueAndAircraftComingOrGoingWithinSecondsOtherCountsEveryMinute)
{
    using Facts = tzo::WindowStateFacts;
    using Change = std::function<void(int second, Facts&)>;
    // The start for the feed rows: the first field true, 0 datagrams, not silent, port 49005.
    const Facts::Feed waiting{true, 0, false, 49005};
    struct Case {
        const char* what;
        int seconds;
        Change change;  // the facts at each second, from those of the second before
        std::vector<std::pair<int, std::string>> said;
    };
    const std::string counts = "Aircraft in the simulator: ";
    const Case cases[] = {
        {"the simulator connects, is closed by the program, connects again and is lost", 8,
         [](int s, Facts& f) {
             // Connected at 0, 1, 3 and 4. Only the loss at 5 is said: the drop at 2 came while
             // programCloses was set, and connecting is never said.
             f.simConnected = s != 2 && s < 5;
             f.programCloses = s == 2 || s == 3;
         },
         {{5, "Simulator link: lost"}}},
        {"a feed opens, its first datagram, silence, datagrams again", 40,
         [&](int s, Facts& f) {
             // Datagrams count up from 3 and silence covers 31 to 34. This gives open at 0,
             // receiving at 3, silent at 31 and "sends again" at 35.
             f.traffic = waiting;
             f.traffic.datagrams = s >= 3 ? s : 0;
             f.traffic.silent = s >= 31 && s < 35;
         },
         {{0, "Traffic feed: open, waiting for RealTraffic"},
          {3, "Traffic feed: receiving from RealTraffic"},
          {31, "Traffic feed: nothing received on UDP port 49005 for a while: is RealTraffic running and sending "
               "to this machine, to that port?"},
          {35, "Traffic feed: RealTraffic sends again"}}},
        {"a feed silent before the grace and receiving for the first time after it", 40,
         [&](int s, Facts& f) {
             // Silent from the start, yet the warning comes only at 30. The first datagram at 36
             // gives "receiving" rather than "sends again", since none came before.
             f.weather = waiting;
             f.weather.port = 49004;
             f.weather.silent = s < 36;
             f.weather.datagrams = s < 36 ? 0 : 1;
         },
         {{0, "Weather feed: open, waiting for RealTraffic"},
          {30, "Weather feed: nothing received on UDP port 49004 for a while: is RealTraffic running and sending "
               "to this machine, to that port?"},
          {36, "Weather feed: receiving from RealTraffic"}}},
        {"a reader that fails ends the program: no feed opens, none stops", 10,
         [&](int s, Facts& f) {
             // The feed is up only from 2 to 5, while programCloses is already set, so neither its
             // opening nor its end is said.
             f.programCloses = s >= 1;
             f.traffic = Facts::Feed{s >= 2 && s < 6, 0, false};
         },
         {}},
        {"the first aircraft one by one: the counts once they hold", 20,
         [](int s, Facts& f) { f.counts.parkedStatic = std::min(s / 2, 3); },
         {{9, counts + "0 live, 0 parked live, 3 parked static"}}},
        {"a crowd whose counts never stand still: within 10 s, then every minute", 190,
         [](int s, Facts& f) { f.counts.live = 1 + static_cast<std::uint32_t>(s); },
         {{8, counts + "9 live, 0 parked live, 0 parked static"},
          {68, counts + "69 live, 0 parked live, 0 parked static"},
          {128, counts + "129 live, 0 parked live, 0 parked static"},
          {188, counts + "189 live, 0 parked live, 0 parked static"}}},
        {"static aircraft, then live ones that never stand still: the first live within 10 s, then every minute",
         100,
         [](int s, Facts& f) {
             // Static counts settle as in the row above. Live ones change from 30 onward; the
             // first is said at 38, then 60 s later at 98.
             f.counts.parkedStatic = std::min(s / 2, 3);
             f.counts.live = s >= 30 ? static_cast<std::uint32_t>(s - 29) : 0;
         },
         {{9, counts + "0 live, 0 parked live, 3 parked static"},
          {38, counts + "9 live, 0 parked live, 3 parked static"},
          {98, counts + "69 live, 0 parked live, 3 parked static"}}},
        {"the last live aircraft gone, then the first parked live one: each within seconds", 40,
         [](int s, Facts& f) {
             // Each change is said three seconds after it settles: live 5 at 3, live 0 at 23,
             // parked live 1 at 33.
             f.counts.live = s < 20 ? 5 : 0;
             f.counts.parkedLive = s >= 30 ? 1 : 0;
             f.counts.parkedStatic = 2;
         },
         {{3, counts + "5 live, 0 parked live, 2 parked static"},
          {23, counts + "0 live, 0 parked live, 2 parked static"},
          {33, counts + "0 live, 1 parked live, 2 parked static"}}},
        {"steady counts: one line; the aircraft the program takes at its exit are not said", 200,
         [](int s, Facts& f) {
             // The drop to 0 live at 100 comes with programCloses set, so the only line is the
             // first count at 3.
             f.counts.live = s < 100 ? 5 : 0;
             f.programCloses = s >= 100;
         },
         {{3, counts + "5 live, 0 parked live, 0 parked static"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh WindowStateLines and Facts per case, so no case sees another's history.
        tzo::WindowStateLines lines;
        Facts facts;
        const auto start = tzo::WindowStateLines::Clock::now();
        std::vector<std::pair<int, std::string>> said;
        for (int second = 0; second <= c.seconds; ++second) {
            // change edits the facts left by the previous second, so a case sets only the fields
            // it varies. Each second is then asked at start plus that many seconds.
            c.change(second, facts);
            for (std::string& line : lines.lines(facts, start + std::chrono::seconds(second)))
                said.emplace_back(second, std::move(line));
        }
        EXPECT_EQ(said, c.said);
    }
}

TEST_F(MainWindowTest, statusLineInvalidatesTheStatusBand)
{
    // Drops invalidations queued before the calls, so only the three below are compared.
    window.takeInvalidations();
    gf_showStatus("The new MAX_LIVE is 120");
    gf_showError("broken");
    gf_clearError();
    // An error's band may grow over the park-airport box, and its clearing
    // takes all of it back.
    EXPECT_THAT(window.takeInvalidations(),
                ::testing::ElementsAre(kStatusBand, kErrorBand, kErrorBand));
}

namespace {

// Paints as the window's painter does: the status band under statusMutex.
class StatusPainter : public apptest::TestWindowProcedure {
public:
    // Paints the error text when there is one, else the status text, read under statusMutex as the
    // workers write it.
    void onPaint(ui::Window&, ui::Painter& painter) override
    {
        std::lock_guard lock(mainWindowObject.statusMutex);
        painter.text(3, 427, mainWindowObject.errorText.empty() ? mainWindowObject.statusText
                                                                 : mainWindowObject.errorText,
                     ui::rgb(255, 255, 0));
    }
};

} // namespace

// Four workers each show 500 status lines, show and clear an error every 50th pass, and tick the
// clock, while the window thread paints under the same mutex. Each worker must finish within 20 s.
TEST(StatusLineUnderLoad, workersAndThePainterShareTheMutexWithoutDeadlock)
{
    apptest::installHooks();
    apptest::resetStatusLine();
    StatusPainter procedure;
    ui::HeadlessWindow window;
    // Registers the window as the main window for the test. It is set back to null before the
    // stack window goes away.
    mainWindowObject.mainWindow.store(&window);
    std::thread windowThread;
    ASSERT_TRUE(testsupport::openOnThread(window, ui::WindowSpec{"Norvane_P3D", 0, 0, 880, 488, ui::rgb(0, 0, 0)},
                                          procedure, windowThread));

    std::vector<std::future<void>> workers;
    for (int w = 0; w < 4; ++w) {
        workers.push_back(std::async(std::launch::async, [w] {
            for (int i = 0; i < 500; ++i) {
                gf_showStatus(fmt::format("worker {} line {}", w, i));
                if (i % 50 == 0) {
                    gf_showError("error");
                    gf_clearError();
                }
                gf_tickStatusClock();
            }
        }));
    }
    // && stops waiting on the rest once one worker has timed out.
    bool finished = true;
    for (auto& worker : workers)
        finished = finished && worker.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(finished);
    // flush before counting paints, so paints still queued are counted.
    EXPECT_TRUE(window.flush());
    EXPECT_GE(window.paintCount(), 1u);
    testsupport::closeOnThread(window, windowThread);
    mainWindowObject.mainWindow.store(nullptr);
    // Cleared because the procedure stored a pointer to this stack window.
    currentWindow.store(nullptr); // the procedure stored this stack window
    apptest::resetStatusLine();
}

// Each field is set away from its start value, then resetShownState must restore it. liveryCount
// and liveAverageFit return to -1, trafficReaderState to 3, userModelKnown to true, and
// statusClock to 0 under statusMutex.
TEST(MainWindowObjectState, resetPutsTheShownStateBackToItsStartValues)
{
    auto& o = mainWindowObject;
    o.simulatorText.set("Prepar3D v5.4");
    o.liveryCount = 1234;
    o.qnh = 1013;
    o.simConnected = true;
    o.userModelKnown = false;
    o.trafficReaderState = 1;
    o.liveAverageFit = 3.5f;
    {
        std::lock_guard lock(o.statusMutex);
        o.statusClock = 40;
    }
    o.resetShownState();
    EXPECT_TRUE(o.simulatorText.empty());
    EXPECT_EQ(o.liveryCount.load(), -1);
    EXPECT_EQ(o.qnh.load(), 0);
    EXPECT_FALSE(o.simConnected.load());
    EXPECT_TRUE(o.userModelKnown.load());
    EXPECT_EQ(o.trafficReaderState.load(), 3);
    EXPECT_EQ(o.liveAverageFit.load(), -1.0f);
    std::lock_guard lock(o.statusMutex);
    EXPECT_EQ(o.statusClock, 0);
    // After the reset, ready reads true.
    EXPECT_TRUE(o.ready.load());
}
