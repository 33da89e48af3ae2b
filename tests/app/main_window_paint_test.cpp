// What the main window paints for the state it shows: each text at its point
// and in its colour, the indicator boxes' colours, and which band each writer
// invalidates.

#include "main_window_fixture.hpp"
#include "window_state_reset.hpp"

#include "app/main_window_paint.hpp"
#include "app/program_tick_work.hpp"
#include "app/stand_window.hpp"
#include "airports/airport_services.hpp"
#include "airports/park_positions.hpp"
#include "airports/stand_builder.hpp"
#include "traffic/stand_learning.hpp"
#include "foundation/log.hpp"
#include "realtraffic/qnh_reader.hpp"
#include "realtraffic/reader_fixture.hpp"
#include "realtraffic/traffic_reader.hpp"
#include "rtstub/rtstub.hpp"
#include "support/test_support.hpp"
#include "traffic/live_traffic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

using namespace tzo;
using testsupport::readFile;
using testsupport::TempDir;

namespace {

// The text and colour of one text call, as at() finds it.
struct DrawnText {
    std::string text;
    ui::Color colour;
};

// Paints the status window once, when constructed, into a recording painter. Every query scans the
// recorded calls, so each Paint is a snapshot of the state at its construction.
class Paint {
public:
    Paint()
    {
        currentWindow.store(nullptr);
        lf_paintStatusWindow(m_painter);
    }

    // Takes the last text call whose first point is exactly (x, y), so a text painted over gives
    // the newer one. It is empty when nothing was drawn at that point.
    std::optional<DrawnText> at(int x, int y) const
    {
        std::optional<DrawnText> found;
        for (const auto& call : m_painter.calls())
            if (call.kind == ui::PaintCall::Kind::text && call.points.at(0) == ui::Point{x, y})
                found = DrawnText{call.text, call.color};
        return found;
    }
    // The colour of the last fill of exactly this rectangle.
    std::optional<ui::Color> fillOf(const ui::Rect& rect) const
    {
        std::optional<ui::Color> colour;
        for (const auto& call : m_painter.calls())
            if (call.kind == ui::PaintCall::Kind::fillRect && call.rect == rect)
                colour = call.color;
        return colour;
    }
    // True for any text call with exactly this text, wherever it was drawn.
    bool drew(std::string_view text) const
    {
        return std::any_of(m_painter.calls().begin(), m_painter.calls().end(), [&](const auto& call) {
            return call.kind == ui::PaintCall::Kind::text && call.text == text;
        });
    }
    // Counts text calls whose first point's y lies in [top, bottom). For 364 to 420 this covers
    // the park airport box's rows at 371 and 399.
    int textsInRows(int top, int bottom) const
    {
        int n = 0;
        for (const auto& call : m_painter.calls())
            if (call.kind == ui::PaintCall::Kind::text && call.points.at(0).y >= top && call.points.at(0).y < bottom)
                ++n;
        return n;
    }

private:
    ui::RecordingPainter m_painter;
};

// TearDown also puts back default parameter-control and app hooks and empties both aircraft lists,
// so the next test starts without them.
struct PaintTest : ::testing::Test {
    void SetUp() override
    {
        apptest::installHooks();
        apptest::resetWindowState();
    }
    void TearDown() override
    {
        gf_installParameterControlHooks(tzo::ParameterControlHooks{});
        gf_installAppHooks(AppHooks{});
        apptest::resetWindowState();
        liveAircraft.clear();
        staticAircraft.clear();
    }
};

// The main window open headless on a thread of its own while the object
// lives, its invalidations recorded from the first one after the opening.
struct OpenWindow {
    ui::HeadlessWindow window;
    apptest::TestWindowProcedure procedure;
    std::thread thread;
    bool opened = false;

    OpenWindow()
    {
        mainWindowObject.mainWindow.store(&window);
        opened = testsupport::openOnThread(window, apptest::mainWindowSpec(), procedure, thread);
        window.takeInvalidations();
    }
    ~OpenWindow()
    {
        // A thread that started but failed to open is joined. Destroying a joinable std::thread
        // would call std::terminate.
        if (opened)
            testsupport::closeOnThread(window, thread);
        else if (thread.joinable())
            thread.join();
        mainWindowObject.mainWindow.store(nullptr);
        currentWindow.store(nullptr);
    }
};

// An ASSERT in a void helper returns only from the helper, so the test goes on after a missing
// text and its later checks still run.
void lf_expectText(const Paint& paint, int x, int y, std::string_view text, ui::Color colour)
{
    const auto drawn = paint.at(x, y);
    ASSERT_TRUE(drawn.has_value()) << "nothing at " << x << "," << y;
    EXPECT_EQ(drawn->text, text);
    EXPECT_EQ(drawn->colour, colour) << drawn->text;
}

} // namespace

TEST_F(PaintTest, firstStartPaintsTheBandsHeaderAndEmptyCounters)
{
    const Paint paint;
    EXPECT_EQ(paint.fillOf(kHeaderBand), kBlack);
    EXPECT_EQ(paint.fillOf(kStatisticsBand), kBlack);
    EXPECT_EQ(paint.fillOf(kControlsBand), kLightBlue);
    EXPECT_EQ(paint.fillOf(kParkAirportBox), kBlack);
    EXPECT_EQ(paint.fillOf(kStatusBand), kGreen);
    lf_expectText(paint, 3, 7, "Version 8.8.0", kGreen);
    lf_expectText(paint, 390, 7, "Norvane_P3D", kGreen);
    lf_expectText(paint, 5, 91, "# liveries: ...", kRed);
    lf_expectText(paint, 141, 91, "# ORBX: ...", kYellow);
    lf_expectText(paint, 278, 91, "# thirdp: ...", kYellow);
    lf_expectText(paint, 5, 119, "Install path:", kBlack);
    lf_expectText(paint, 768, 203, "GUID changes", kBlack); // GUID_CHANGES is on by default
    EXPECT_FALSE(paint.at(5, 35)) << "no simulator text without a simulator";
    EXPECT_FALSE(paint.at(3, 427)) << "no status line";
    EXPECT_EQ(paint.textsInRows(364, 420), 0) << "no park airport, nothing in its box";
}

TEST_F(PaintTest, simulatorIndicatorFollowsConnectionFlightAndTitle)
{
    struct Case {
        bool connected;
        bool flight;
        const char* title;
        bool modelKnown;
        ui::Color box;
        ui::Color titleColour;
    };
    // Red box and title while disconnected, yellow while connected without a flight or without a
    // title, and green with both. An unknown model turns only the title yellow, for example the
    // last row.
    const Case cases[] = {
        {false, true, "B738", true, kRed, kRed},
        {true, false, "B738", true, kYellow, kYellow},
        {true, true, "", true, kYellow, kYellow},
        {true, true, "B738", true, kGreen, kGreen},
        {true, true, "B738", false, kGreen, kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connected << c.flight << c.title << c.modelKnown);
        auto& o = mainWindowObject;
        o.simConnected = c.connected;
        o.flightRunningShown = c.flight;
        o.userTitleText.set(c.title);
        o.userModelKnown = c.modelKnown;
        o.simulatorText.set("P3D 5.4");
        o.userStandText.set("G12");
        const Paint paint;
        EXPECT_EQ(paint.fillOf(kSimIndicatorBox), c.box);
        lf_expectText(paint, 398, 63, "Sim", kBlack);
        // Disconnected, neither the simulator line nor the title is drawn, so the row's other
        // checks do not apply.
        if (!c.connected) {
            EXPECT_FALSE(paint.at(5, 35));
            EXPECT_FALSE(paint.at(5, 63));
            continue;
        }
        lf_expectText(paint, 5, 35, "P3D 5.4, user stand G12", c.box);
        // An empty title starts with '\0', so no title line is checked for it.
        if (*c.title)
            lf_expectText(paint, 5, 63, c.title, c.titleColour);
    }
}

TEST_F(PaintTest, realTrafficIndicatorIsBlackUntilOperationsStart)
{
    struct Case {
        bool started;
        bool connected;
        int traffic;
        int weather;
        ui::Color box;
    };
    // Before operations start the box is black whatever else holds. After that it is red when
    // disconnected, green only when both readers are at 1, and yellow otherwise, including the
    // waiting state.
    const Case cases[] = {
        {false, true, 1, 1, kBlack}, {false, false, 3, 3, kBlack}, {true, false, 3, 3, kRed},
        {true, true, 1, 1, kGreen},  {true, true, 2, 1, kYellow},  {true, true, 3, 3, kYellow},
        // Open, nothing received yet: waiting, not receiving.
        {true, true, kReaderWaiting, kReaderWaiting, kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.started << c.connected << c.traffic << c.weather);
        auto& o = mainWindowObject;
        o.operationsNotStarted = !c.started;
        o.realTrafficConnected = c.connected;
        o.trafficReaderState = c.traffic;
        o.weatherReaderState = c.weather;
        o.realTrafficText.set("RealTraffic 10");
        const Paint paint;
        EXPECT_EQ(paint.fillOf(kRtIndicatorBox), c.box);
        // The Traffic label shows only while connected and the traffic reader is not at 3. It is
        // green at 1 and yellow otherwise, for example yellow in the row {true, true, 2, 1}.
        if (c.connected && c.traffic != 3)
            lf_expectText(paint, 458, 91, "Traffic", c.traffic == 1 ? kGreen : kYellow);
        else
            EXPECT_FALSE(paint.at(458, 91));
    }
}

TEST_F(PaintTest, qnhAndLiveCountShowOnlyWithLiveReaders)
{
    auto& o = mainWindowObject;
    o.realTrafficConnected = true;
    o.weatherReaderState = 1;
    // Traffic state 2 still shows the live count, in green.
    o.trafficReaderState = 2;
    o.liveShown = 7;
    o.qnh = 0;
    {
        const Paint paint;
        EXPECT_FALSE(paint.at(642, 63)) << "a qnh of 0 draws nothing";
        lf_expectText(paint, 642, 91, "live:   7", kGreen);
        lf_expectText(paint, 458, 63, "Weather", kGreen);
    }
    // A non-zero qnh is drawn while the weather reader is at 1. At state 3 it goes again, even
    // with the value still set.
    o.qnh = 1013;
    lf_expectText(Paint(), 642, 63, "qnh: 1013", kGreen);
    o.weatherReaderState = 3;
    EXPECT_FALSE(Paint().at(642, 63));
}

TEST_F(PaintTest, parkAirportBoxShowsCodeOnlyUntilTheAirportIsShown)
{
    auto& o = mainWindowObject;
    parkAirportCode.set("EHAM");
    {
        const Paint paint;
        lf_expectText(paint, 5, 371, "EHAM", kYellow);
        // Until parkAirportShown the yellow code is the only text in the box.
        EXPECT_EQ(paint.textsInRows(364, 420), 1);
    }
    o.parkAirportShown = true;
    o.parkAirportText.set("Schiphol");
    o.parkPublisherText.set("stock");
    o.handmadeAirport = true;
    o.staticParkingShown = true;
    o.parkQualityText.set("A");
    o.standUpdates = 3;
    o.standCount = 120;
    o.parkedLive = 4;
    o.maxPark = 36;
    o.parkedStatic = 30;
    o.staticAverageFit = 2.5f;
    // parking_percentage 30 shows as "(=30% )" after maxPark 36.
    parking_percentage.setValue(30);
    reservedStand.set("B12");
    // This one flag turns the reserved stand red while the rest of the box stays green.
    o.reservedStandOk = false;
    const Paint paint;
    lf_expectText(paint, 5, 371, "EHAM", kGreen);
    lf_expectText(paint, 85, 371, " Schiphol,  stock (h)", kGreen);
    lf_expectText(paint, 370, 371, "*S*", kGreen);
    lf_expectText(paint, 430, 371, "qf: A", kGreen);
    lf_expectText(paint, 571, 371, "reserved stand: B12", kRed);
    lf_expectText(paint, 748, 371, "# updates:    3", kGreen);
    lf_expectText(paint, 5, 399, "# stands: 120", kGreen);
    lf_expectText(paint, 111, 399, "parked live:   4", kGreen);
    EXPECT_FALSE(paint.at(249, 399)) << "no live fit yet";
    lf_expectText(paint, 430, 399, "parked static:  30", kGreen);
    lf_expectText(paint, 571, 399, "average fit: 2.5", kGreen);
    lf_expectText(paint, 708, 399, "max park:  36 (=30% )", kGreen);
}

TEST_F(PaintTest, labelsFollowTheirSettings)
{
    // busy together with myParkAirportsOk false paints the static parking label red. SCAN_LIVERIES
    // on with busy turns the scan label red too.
    busy = true;
    mainWindowObject.myParkAirportsOk = false;
    SCAN_LIVERIES.setValue(true);
    tbloAirportCount = 1;
    mainWindowObject.liveryCount = 1234;
    {
        const Paint paint;
        lf_expectText(paint, 5, 91, "# liveries: 1234", kGreen);
        lf_expectText(paint, 5, 315, "Airport static parking active:", kRed);
        lf_expectText(paint, 25, 147, "Scan for liveries:", kRed);
        lf_expectText(paint, 323, 175, "1 airport in TBLO folder", kYellow);
    }
    SCAN_LIVERIES.setValue(false);
    busy = false;
    mainWindowObject.myParkAirportsOk = true;
    parkAirportActive = true;
    // parkAirportActive with minutesToRenewal 7 shows "(in 7 min)" beside the shorter label.
    mainWindowObject.minutesToRenewal = 7;
    const Paint paint;
    lf_expectText(paint, 5, 315, "Airport parking:", kBlack);
    lf_expectText(paint, 111, 315, "(in 7 min)", kBlack);
}

TEST_F(PaintTest, errorLineTurnsTheStatusBandRed)
{
    gf_showStatus("hello");
    lf_expectText(Paint(), 3, 427, "hello", kYellow);
    {
        std::lock_guard lock(mainWindowObject.statusMutex);
        // Written under statusMutex, the lock resetStatusLine takes for the same fields.
        mainWindowObject.errorText = "broken";
    }
    const Paint paint;
    EXPECT_EQ(paint.fillOf(kStatusBand), kRed);
    lf_expectText(paint, 3, 427, "broken", kYellow);

    // An error that says what it needs fills the band with its two lines.
    {
        std::lock_guard lock(mainWindowObject.statusMutex);
        mainWindowObject.errorText = "broken\nwhat it needs";
    }
    const Paint twoLines;
    // Two error lines move the first up to 420, with rows 14 apart.
    lf_expectText(twoLines, 3, 420, "broken", kYellow);
    lf_expectText(twoLines, 3, 434, "what it needs", kYellow);

    // The lines its own step logged to explain an error since the last status
    // line come with it, a long one wrapped at a blank; the band grows upwards
    // for them. A state line, or another thread's cause, explains nothing here.
    gf_clearError();
    gf_showStatus("Scanning for liveries ...");
    gf_logErrorCause("an earlier line");
    gf_showStatus("a later status line");
    const std::string hint = "simobjects.cfg not read: the simulator's ProgramData folder is not known: set "
                             "NORVANE_PROGRAMDATA";
    gf_logErrorCause(hint + ", " + hint);
    gf_logProgressLine("Traffic feed: open, waiting for RealTraffic");
    // Logged on another thread, so it must not appear among this step's causes.
    std::thread([] { gf_logErrorCause("another step's cause"); }).join();
    gf_showError("Error 53: no liveries found");
    const Paint withHint;
    // Only rows 406, 420 and 434 are used. The cause logged before the last status line and the
    // progress line stay out.
    EXPECT_FALSE(withHint.at(3, 392).has_value()) << withHint.at(3, 392)->text;
    lf_expectText(withHint, 3, 406, "Error 53: no liveries found", kYellow);
    // The doubled hint is wrapped at a blank, so the first row ends at "simobjects.cfg not" and
    // the rest goes to the next row.
    lf_expectText(withHint, 3, 420, hint + ", simobjects.cfg not", kYellow);
    lf_expectText(withHint, 3, 434, "read: the simulator's ProgramData folder is not known: set NORVANE_PROGRAMDATA",
                  kYellow);
    // The band grew upwards by one row: the red fill now covers 406 to 420 too.
    EXPECT_EQ(withHint.fillOf(ui::Rect{0, 406, 880, 420}), kRed);

    // More lines than the band can grow to: the error's first lines stay,
    // the cause before what explains it.
    gf_clearError();
    std::string many = "Error 99: the first line";
    for (int i = 1; i < 40; ++i)
        many += "\nline " + std::to_string(i);
    gf_showError(many);
    const Paint cut;
    EXPECT_TRUE(cut.drew("Error 99: the first line"));
    EXPECT_FALSE(cut.drew("line 39"));
}

// The green band's six rows: what does not fit gives way from the last
// lasting line, counted; the first lasting one stays.
TEST(GreenBandLines, everyLineThatFitsAndTheCountOfTheRest)
{
    using Lines = std::vector<std::string>;
    // 300 characters, three rows of the band in the row that uses it.
    const std::string threeRows(300, 'x');
    struct Row {
        const char* what;
        std::string status;
        Lines actOn, lasting, band;
    };
    // In the third row, seven lasting lines against six rows give the status line, four lasting
    // lines and "and 3 more in Log.txt" (1 + 4 + 1).
    const Row rows[] = {
        {"all fit", "status", {"act on", "act on too"}, {"a", "b"}, {"status", "act on", "act on too", "a", "b"}},
        {"the line to act on is the status line: once", "act on", {"act on"}, {"a"}, {"act on", "a"}},
        {"too many lasting ones: the first ones and how many more", "status", {},
         {"1", "2", "3", "4", "5", "6", "7"}, {"status", "1", "2", "3", "4", "and 3 more in Log.txt"}},
        {"long news: the status line gives way to the first lasting one", threeRows + "s", {threeRows + "a"},
         {"1", "2"}, {threeRows + "a", "1", "2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(gf_greenBandLines(row.status, row.actOn, row.lasting), row.band);
    }
}

// The byte 0xff is not valid UTF-8, so the title is not drawn and the conversion failure is
// written to the log instead.
TEST_F(PaintTest, textThatIsNotUtf8IsLoggedNotDrawn)
{
    const TempDir dir;
    gf_openLog(dir.path() / "Log.txt");
    mainWindowObject.simConnected = true;
    mainWindowObject.userTitleText.set("bad \xff title");
    const Paint paint;
    gf_closeLog();
    EXPECT_FALSE(paint.at(5, 63));
    EXPECT_NE(readFile(dir.path() / "Log.txt").find("bad \xff title conversion exception"), std::string::npos);
}

TEST_F(PaintTest, writersInvalidateTheirOwnBandCountersOnlyOnAChange)
{
    OpenWindow open;
    ASSERT_TRUE(open.opened);
    ui::HeadlessWindow& window = open.window;

    LiveAircraft flying;
    flying.state = AircraftState::InSimulator;
    liveAircraft.push_back(flying);
    // One aircraft in the simulator changes a header count, so only the header and statistics band
    // is invalidated. The second refresh, with nothing changed, invalidates nothing.
    gf_refreshWindowCounters();
    EXPECT_EQ(window.takeInvalidations(), std::vector<ui::Rect>{kHeaderAndStatistics});
    gf_refreshWindowCounters();
    EXPECT_TRUE(window.takeInvalidations().empty()) << "nothing changed";

    // With movementPhase 6 the aircraft counts as parked live, so the park airport box is
    // invalidated as well and parkedLive becomes 1.
    liveAircraft.front().movementPhase = 6;
    gf_refreshWindowCounters();
    EXPECT_EQ(window.takeInvalidations(), (std::vector<ui::Rect>{kHeaderAndStatistics, kParkAirportBox}));
    EXPECT_EQ(mainWindowObject.parkedLive.load(), 1);

    // The static aircraft shown: those in the simulator and those whose
    // removal was asked for; not one still waiting for its object.
    for (const AircraftState state :
         {AircraftState::InSimulator, AircraftState::BeingRemoved, AircraftState::CreateRequested}) {
        staticAircraft.emplace_back();
        staticAircraft.back().state = state;
    }
    // Of the three static aircraft, CreateRequested is not counted, so parkedStatic is 2 and only
    // the park box changes.
    gf_refreshWindowCounters();
    EXPECT_EQ(window.takeInvalidations(), std::vector<ui::Rect>{kParkAirportBox});
    EXPECT_EQ(mainWindowObject.parkedStatic.load(), 2);

    // Each writer invalidates its own band: the renewal minutes the controls band, and a status
    // line the status band.
    ProgramTickWork().showMinutesToRenewal(12);
    EXPECT_EQ(window.takeInvalidations(), std::vector<ui::Rect>{kControlsBand});
    gf_showStatus("x");
    EXPECT_EQ(window.takeInvalidations(), std::vector<ui::Rect>{kStatusBand});
}

// The RealTraffic indicators follow the real readers on loopback: every
// change of a reader's state repaints their band, and the paint shows it.
TEST_F(PaintTest, realTrafficIndicatorsRepaintWhenTheReadersChange)
{
    OpenWindow open;
    ASSERT_TRUE(open.opened);
    // Polls until an invalidation list holds the header and statistics band. Each poll takes the
    // list, so other rectangles seen meanwhile are dropped.
    const auto repainted = [&] {
        return testsupport::waitFor([&] {
            const auto rects = open.window.takeInvalidations();
            return std::find(rects.begin(), rects.end(), kHeaderAndStatistics) != rects.end();
        });
    };
    auto& o = mainWindowObject;
    o.operationsNotStarted = false;
    o.realTrafficConnected = true;
    rtOnThisPc = true;
    gf_resetTrafficInput();

    {
        // Scoped, so the weather reader has stopped before the traffic reader binds.
        testsupport::RunningReader weather(qnhReader, false);
        ASSERT_TRUE(weather.started);
        EXPECT_TRUE(repainted()) << "weather reader bound";
        lf_expectText(Paint(), 458, 63, "Weather", kYellow);
        EXPECT_EQ(o.weatherReaderState.load(), kReaderWaiting) << "nothing received yet";

        // Nothing came for longer than a feed may stay quiet.
        gf_checkReadersAlive(tzo::FeedSilence::Clock::now() + std::chrono::seconds(31));
        EXPECT_TRUE(repainted()) << "weather reader silent";
        lf_expectText(Paint(), 458, 63, "Weather", kYellow);

        rtstub::RtStub stub(1, weather.port());
        stub.sendQnh(1020);
        EXPECT_TRUE(repainted()) << "weather reader receiving again";
        lf_expectText(Paint(), 458, 63, "Weather", kGreen);
        lf_expectText(Paint(), 642, 63, "qnh: 1020", kGreen);
    }

    testsupport::RunningReader traffic(trafficReader, true);
    ASSERT_TRUE(traffic.started);
    EXPECT_TRUE(repainted()) << "traffic reader bound";
    // Waiting for its first datagram, however long: no green before traffic came.
    lf_expectText(Paint(), 458, 91, "Traffic", kYellow);
    EXPECT_EQ(Paint().fillOf(kRtIndicatorBox), kYellow);
    // Twenty seconds past a waiting reader leaves the box yellow: a reader that never received
    // does not go green.
    gf_checkReadersAlive(tzo::FeedSilence::Clock::now() + std::chrono::seconds(20));
    EXPECT_EQ(Paint().fillOf(kRtIndicatorBox), kYellow);
    rtstub::RtStub trafficStub(traffic.port(), 1);
    trafficStub.sendTraffic(rtstub::TrafficLine::airborne().text());
    // The state is set on the reader's thread, so the test waits for it before it looks for the
    // repaint.
    EXPECT_TRUE(testsupport::waitFor([&] { return o.trafficReaderState.load() == kReaderReceiving; }))
        << "the first datagram";
    EXPECT_TRUE(repainted()) << "traffic reader receiving";
    lf_expectText(Paint(), 458, 91, "Traffic", kGreen);
    EXPECT_EQ(Paint().fillOf(kRtIndicatorBox), kGreen);
    // Stopping the reader removes the Traffic label and leaves the box yellow.
    traffic.stop();
    EXPECT_TRUE(repainted()) << "traffic reader stopped";
    EXPECT_FALSE(Paint().at(458, 91));
    EXPECT_EQ(Paint().fillOf(kRtIndicatorBox), kYellow);
}

TEST_F(PaintTest, learnedStandChangesAreCountedAndPaintedOnce)
{
    auto& o = mainWindowObject;
    parkAirportCode.set("LSZH");
    o.parkAirportShown = true;
    standtest::StandBuilder().stand("A1").install();
    LiveAircraft& a = liveAircraft.emplace_back();
    a.recordId = 0x4b1801;
    a.callsign = "SWR12";
    a.registration = "HB-JLT";
    a.airline = "SWR";
    a.model = "A320";
    // Each first option changes the stand and counts once (3,20, then 3,21). Repeating 3,21
    // changes nothing and returns false.
    EXPECT_TRUE(lf_addRealOption(1, a, false, false, {3, 20}));
    EXPECT_TRUE(lf_addRealOption(1, a, false, false, {3, 21}));
    EXPECT_FALSE(lf_addRealOption(1, a, false, false, {3, 21})) << "no change, no count";
    // The refresh copies the learned count into standUpdates, which the box paints as "# updates:
    // 2".
    gf_refreshStandCounters();
    EXPECT_EQ(o.standUpdates.load(), 2u);
    lf_expectText(Paint(), 748, 371, "# updates:    2", kGreen);
    // Clears the park positions and the counter, so the next test starts from zero.
    gf_clearParkPositions();
    standUpdateCount.store(0);
}
