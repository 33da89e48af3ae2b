/*
 * Paints the main window from the state that other threads leave in mainWindowObject.
 * lf_paintStatusWindow fills the bands, draws the lines and the header, then calls the statistics,
 * labels and park-airport painters, and paints the status band last. Every text goes through
 * lf_textOut, which draws only while paintDc points at the painter of the paint in progress, so
 * lf_paintStatusWindow sets it first and clears it at the end. The status band shows the error in
 * red when there is one; otherwise it shows the green lines chosen by gf_greenBandLines, wrapped
 * by lf_wrapped. gf_refreshWindowCounters recounts the live aircraft and invalidates only the
 * bands whose counts changed.
 */
#include "app/main_window_paint.hpp"

#include "airports/airport_services.hpp"
#include "app/main_window.hpp"
#include "app/status_line.hpp"
#include "foundation/encoding.hpp"
#include "foundation/exceptions.hpp"
#include "foundation/log.hpp"
#include "foundation/number_text.hpp"
#include "foundation/settings.hpp"
#include "foundation/version.hpp"
#include "parking/static_parking_services.hpp"
#include "traffic/live_traffic.hpp"
#include "traffic/stand_fit.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <vector>

using namespace tzo;

namespace {

// Aircraft in the simulator with this movement phase count as parked live; every other phase
// counts as flying.
constexpr std::uint32_t kParkedPhase = 6;

// Each label is painted at the y of the control it names, so a moved control takes its label with
// it.
int lf_row(const ParameterControl& control)
{
    return static_cast<int>(control.y());
}

void lf_line(ui::Painter& painter, ui::Point from, ui::Point to, ui::Color pen)
{
    painter.line(from, to, pen);
}

// Sim indicator: green needs a connection, a running flight, a known title and a simulator that
// still answers. Connected but short of any of these gives yellow, and not connected gives red.
// The simulator and title texts below reuse that colour.
void lf_paintStatistics(ui::Painter& painter)
{
    auto& o = mainWindowObject;
    const bool simConnected = o.simConnected.load();
    const std::string title = o.userTitleText.get();
    // A simulator that sends nothing is connected, but nothing it shows is sure.
    const bool good =
        simConnected && o.flightRunningShown.load() && !title.empty() && !o.simulatorSilent.load();
    const bool half = simConnected && !good;
    const ui::Color simColour = good ? kGreen : half ? kYellow : kRed;
    painter.fillRect(kSimIndicatorBox, simColour);
    lf_textOut(398, 63, "Sim", kBlack);

    if (simConnected) {
        std::string simulator = o.simulatorText.get();
        const std::string stand = o.userStandText.get();
        if (!stand.empty())
            simulator += ", user stand " + stand;
        lf_textOut(5, 35, simulator, simColour);
        // A title whose model is not known stays yellow even when the indicator is green.
        lf_textOut(5, 63, title, o.userModelKnown.load() ? simColour : kYellow);
    }

    // Both 0 and the start value -1 show the red placeholder until a livery count arrives.
    const std::int64_t liveries = o.liveryCount.load();
    if (liveries > 0)
        lf_textOut(5, 91, fmt::format("# liveries: {}", liveries), kGreen);
    else
        lf_textOut(5, 91, "# liveries: ...", kRed);

    const std::int32_t orbx = o.orbxAirports.load();
    // A positive ORBX count is yellow while orbxComplete is false; its placeholder is yellow
    // rather than red.
    if (orbx > 0)
        lf_textOut(141, 91, fmt::format("# {}: {}", "ORBX", orbx), o.orbxComplete.load() ? kGreen : kYellow);
    else
        lf_textOut(141, 91, std::string("# ") + "ORBX" + ": ...", kYellow);

    const std::int32_t thirdparty = o.thirdpartyAirports.load();
    if (thirdparty > 0)
        lf_textOut(278, 91, fmt::format("# thirdp: {}", thirdparty), kGreen);
    else
        lf_textOut(278, 91, "# thirdp: ...", kYellow);

    const bool rtConnected = o.realTrafficConnected.load();
    const int trafficState = o.trafficReaderState.load();
    const int weatherState = o.weatherReaderState.load();
    // Until operations start, the RT indicator stays black whatever the link reports.
    ui::Color rtColour = kBlack;
    // Green only once traffic has come: a feed that waits for its first
    // datagram, or has gone silent, is yellow.
    if (!o.operationsNotStarted.load())
        rtColour = !rtConnected ? kRed : trafficState == kReaderReceiving ? kGreen : kYellow;
    painter.fillRect(kRtIndicatorBox, rtColour);
    lf_textOut(430, 63, "RT", kBlack);

    // The Weather and Traffic words are hidden for a stopped reader, yellow for one that is
    // waiting or silent, and green while it receives.
    if (rtConnected) {
        lf_textOut(458, 35, o.realTrafficText.get(), kGreen);
        if (weatherState != kReaderStopped)
            lf_textOut(458, 63, "Weather", weatherState == kReaderReceiving ? kGreen : kYellow);
        if (trafficState != kReaderStopped)
            lf_textOut(458, 91, "Traffic", trafficState == kReaderReceiving ? kGreen : kYellow);
    }
    // Drawn after both indicator fills, so the divider between the Sim and RT boxes is not painted
    // over.
    lf_line(painter, {425, 29}, {425, 112}, o.blackPen);
}

void lf_paintLabels()
{
    auto& o = mainWindowObject;
    // A checkbox whose control is disabled in the current window gets a grey label; with no window
    // yet, the label is black.
    const auto grey = [](const BoolParameterCheckBox& box) {
        const auto* window = currentWindow.load();
        return window && !window->isEnabled(box.controlId()) ? kGrey : kBlack;
    };

    lf_textOut(5, lf_row(SIM_INSTALL_PATH), "Install path:", kBlack);

    const int ligRow = lf_row(LIG_AUTOMATIC);
    // The scan labels turn red while their scan setting is on.
    lf_textOut(25, ligRow, "Scan for liveries:", SCAN_LIVERIES.value() ? kRed : kBlack);
    lf_textOut(237, ligRow, "Automatic", kBlack);
    lf_textOut(343, ligRow, "Prioritize", kBlack);
    lf_textOut(450, lf_row(SUPPRESS_STUB), "STUB", SUPPRESS_STUB.value() ? kBlack : kGrey);
    lf_textOut(672, lf_row(LOG), "Log", kBlack);
    lf_textOut(768, lf_row(ALWAYS_ON_TOP), "Stay on top", ALWAYS_ON_TOP.value() ? kYellow : kBlack);

    const int afgRow = lf_row(AFG_AUTOMATIC);
    lf_textOut(25, afgRow, "Scan for addon airports:", SCAN_AIRPORTS.value() ? kRed : kBlack);
    lf_textOut(237, afgRow, "Automatic", kBlack);
    // Shown only when the TBLO folder holds at least one airport; the plural s is added above one,
    // so 1 gives "1 airport" and 3 gives "3 airports".
    if (const std::int32_t tblo = tbloAirportCount.load(); tblo > 0)
        lf_textOut(323, afgRow, fmt::format("{} airport{} in TBLO folder", tblo, tblo > 1 ? "s" : ""), kYellow);
    lf_textOut(672, lf_row(NAV_LIGHTS_WHILE_PARKED), "Nav lights", kBlack);
    lf_textOut(768, lf_row(LEARN_SOFT), "Learn Soft", kBlack);

    lf_textOut(5, lf_row(MATCHING_DEPTH), "Max aircraft matching depth:", kBlack);
    lf_textOut(253, lf_row(LIGHT_AIRCRAFT), "Optional:", kBlack);
    lf_textOut(343, lf_row(LIGHT_AIRCRAFT), "Light aircraft", grey(LIGHT_AIRCRAFT));
    lf_textOut(450, lf_row(HELICOPTERS), "Helicopters", grey(HELICOPTERS));
    lf_textOut(556, lf_row(HIGH_PERF_AIRCRAFT), "FighterJets", grey(HIGH_PERF_AIRCRAFT));
    lf_textOut(672, lf_row(AEROWINX), "Aerowinx", AEROWINX.value() ? kYellow : kBlack);
    lf_textOut(768, lf_row(GUID_CHANGES), "GUID changes", GUID_CHANGES.value() ? kBlack : kYellow);

    const int rangeRow = lf_row(LATERAL_RANGE);
    lf_textOut(5, rangeRow, "Traffic injection", kBlack);
    lf_textOut(167, rangeRow, "radius:", kBlack);
    lf_textOut(260, rangeRow, "nm,  or", kBlack);
    lf_textOut(343, rangeRow, "auto range", kBlack);
    lf_textOut(500, lf_row(MAX_LIVE), "max live:", kBlack);

    lf_textOut(5, lf_row(BLOCK_CALLSIGN), "Callsigns", kBlack);
    lf_textOut(172, lf_row(BLOCK_CALLSIGN), "block:", kBlack);
    lf_textOut(5, lf_row(COLLISION_USER_GND), "Collision avoidance:", kBlack);
    lf_textOut(237, lf_row(COLLISION_USER_GND), "User ground", kBlack);
    lf_textOut(343, lf_row(COLLISION_USER_AIR), "User air", kBlack);
    lf_textOut(450, lf_row(COLLISION_LIVE_PARKED_GND), "Live X parked", kBlack);

    const int parkRow = lf_row(AIRPORT_RANGE);
    const bool isBusy = busy.load();
    const bool listOk = o.myParkAirportsOk.load();
    // A list that is not OK turns the label red in both cases; busy swaps the text and turns the
    // OK colour from black to yellow.
    if (isBusy)
        lf_textOut(5, parkRow, "Airport static parking active:", listOk ? kYellow : kRed);
    else
        lf_textOut(5, parkRow, "Airport parking:", listOk ? kBlack : kRed);
    const std::int32_t minutes = o.minutesToRenewal.load();
    // The renewal countdown appears only for an active park airport that is not busy, outside ILO
    // mode, with 1 to 19 minutes left.
    if (parkAirportActive.load() && !isBusy && !INITIAL_LOAD_ONLY.value() && minutes > 0 && minutes < 20)
        lf_textOut(111, parkRow, fmt::format("(in {} min)", minutes), kBlack);
    lf_textOut(217, parkRow, "within range (nm):", kBlack);
    lf_textOut(430, lf_row(AIRPORT_HEIGHT), "< height above gnd (ft):", kBlack);

    lf_textOut(25, lf_row(PARK_FAKE), "Fake", kBlack);
    lf_textOut(91, lf_row(WEEK), "Week", kBlack);
    lf_textOut(171, lf_row(PARK_SOFT), "Soft", kBlack);
    lf_textOut(262, lf_row(parking_percentage), "%", kBlack);
    lf_textOut(343, lf_row(INITIAL_LOAD_ONLY), "ILO", kBlack);
    lf_textOut(400, lf_row(MAX_FIT_FL), "Max fit:", kBlack);
}

void lf_paintParkAirportBox()
{
    auto& o = mainWindowObject;
    // With no park-airport code the box stays black and empty; a code not yet shown appears alone,
    // in yellow.
    const std::string code = parkAirportCode.get();
    if (code.empty())
        return;
    const int y0 = o.parkBoxY;
    const int y1 = y0 + 28;
    const bool shown = o.parkAirportShown.load();
    lf_textOut(5, y0, code, shown ? kGreen : kYellow);
    if (!shown)
        return;
    lf_textOut(85, y0,
               fmt::format(" {},  {} {}", o.parkAirportText.get(), o.parkPublisherText.get(),
                           o.handmadeAirport.load() ? "(h)" : ""),
               kGreen);
    lf_textOut(370, y0, o.staticParkingShown.load() ? "*S*" : "", kGreen);
    lf_textOut(430, y0, fmt::format("qf: {}", o.parkQualityText.get()), kGreen);
    if (const std::string stand = reservedStand.get(); !stand.empty())
        lf_textOut(571, y0, fmt::format("reserved stand: {}", stand), o.reservedStandOk.load() ? kGreen : kRed);
    lf_textOut(748, y0, fmt::format("# updates: {:4}", o.standUpdates.load()), kGreen);

    lf_textOut(5, y1, fmt::format("# stands: {:3}", o.standCount.load()), kGreen);
    lf_textOut(111, y1, fmt::format("parked live: {:3}", o.parkedLive.load()), kGreen);
    // An average fit of 0, or the start value -1, is left out.
    if (const float fit = o.liveAverageFit.load(); fit > 0.0f)
        lf_textOut(249, y1, fmt::format("average fit: {}", gf_formatNumber(fit)), kGreen);
    const std::int32_t maxPark = o.maxPark.load();
    // The static counts appear only when maxPark is positive, and the static average fit only
    // outside Week mode.
    if (maxPark > 0) {
        lf_textOut(430, y1, fmt::format("parked static: {:3}", o.parkedStatic.load()), kGreen);
        if (const float fit = o.staticAverageFit.load(); !WEEK.value() && fit > 0.0f)
            lf_textOut(571, y1, fmt::format("average fit: {}", gf_formatNumber(fit)), kGreen);
    }
    lf_textOut(708, y1, fmt::format("max park: {:3} (={}% )", maxPark, parking_percentage.value()), kGreen);
}

} // namespace

// Tries the UTF-8 to UTF-16 conversion first: a text that fails is logged with the reason and not
// drawn, so one bad name cannot break the paint. The converted result is discarded, and the
// painter gets the original text.
void lf_textOut(int x, int y, std::string_view text, ui::Color colour)
{
    ui::Painter* painter = mainWindowObject.paintDc;
    // An empty text draws nothing.
    if (painter == nullptr || text.empty())
        return;
    try {
        (void)gf_utf8ToUtf16(text);
    } catch (const win32::Utf8ConversionException& e) {
        gf_logLineString(fmt::format("{} conversion exception {}, error code: {}", text, e.what(), e.errorCode()));
        return;
    } catch (const std::overflow_error& e) {
        gf_logLineString(fmt::format("{} {}", text, e.what()));
        return;
    }
    painter->text(x, y, text, colour);
}

namespace {

// The band's width in characters of the window's font, with room for wide ones.
constexpr std::size_t kBandCharacters = 120;
// Row height of the status band; with kErrorBand 84 pixels tall (364 to 448), 84 / 14 allows at
// most six rows.
constexpr int kBandLineHeight = 14;

// The text's lines, each cut at blanks into pieces that fit the band's width
// (a piece without a blank is cut where it must be).
std::vector<std::string_view> lf_wrapped(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    // The <= lets an empty text, or one that ends in a newline, yield an empty last line, so the
    // result never has fewer than one line.
    while (begin <= text.size()) {
        const std::size_t newline = std::min(text.find('\n', begin), text.size());
        std::string_view rest = text.substr(begin, newline - begin);
        while (rest.size() > kBandCharacters) {
            // Cuts at the last blank at or before position 120; with no blank, or a blank only at
            // 0, it cuts hard at 120 so rest always shrinks. Example: a 130-character line whose
            // last blank is at 100 gives a 100-character piece, then, once the blank is dropped, a
            // 29-character one.
            std::size_t cut = rest.rfind(' ', kBandCharacters);
            if (cut == std::string_view::npos || cut == 0)
                cut = kBandCharacters;
            lines.push_back(rest.substr(0, cut));
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
        }
        lines.push_back(rest);
        begin = newline + 1;
    }
    return lines;
}

// One line in the middle of the band; two lines (an error that says what it
// needs) fill the band; more grow the band upwards over the park-airport box,
// as far as it reaches, the first lines kept: the error itself comes first,
// what explains it after.
void lf_statusBandText(std::string_view text, ui::Color fill)
{
    std::vector<std::string_view> lines = lf_wrapped(text);
    // A single line sits at y 427 inside the band, which does not grow.
    if (lines.size() == 1) {
        lf_textOut(3, 427, lines.front(), kYellow);
        return;
    }
    // At most six rows fit (84 / 14); the lines after them are dropped, so the first ones, the
    // error itself, survive.
    const std::size_t most = static_cast<std::size_t>(kErrorBand.height() / kBandLineHeight);
    if (lines.size() > most)
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(most), lines.end());
    // Rows stack up from the band's bottom at 448. Two lines start at 420, the band's top; three
    // start at 406, so the 14 pixels above the band are first filled with the band's colour
    // through paintDc.
    const int top = kStatusBand.bottom - kBandLineHeight * static_cast<int>(lines.size());
    if (top < kStatusBand.top)
        mainWindowObject.paintDc->fillRect(ui::Rect{0, top, kStatusBand.right, kStatusBand.top}, fill);
    for (std::size_t i = 0; i < lines.size(); ++i)
        lf_textOut(3, top + kBandLineHeight * static_cast<int>(i), lines[i], kYellow);
}

std::size_t lf_rows(const std::string& line)
{
    return lf_wrapped(line).size();
}

} // namespace

// Orders the green band: the status line, unless it already appears among the act-on or lasting
// lines; then every act-on line; then as many lasting lines as fit into six wrapped rows. When
// some lasting lines are left out, fits reserves one row for the count line, and fitLasting keeps
// at least one lasting line.
std::vector<std::string> gf_greenBandLines(const std::string& status, const std::vector<std::string>& actOn,
                                           const std::vector<std::string>& lasting)
{
    const std::size_t most = static_cast<std::size_t>(kErrorBand.height() / kBandLineHeight);
    std::vector<std::string> news;
    const auto among = [&](const std::vector<std::string>& lines) {
        return std::find(lines.begin(), lines.end(), status) != lines.end();
    };
    if (!status.empty() && !among(actOn) && !among(lasting))
        news.push_back(status);
    news.insert(news.end(), actOn.begin(), actOn.end());
    const auto rowsOf = [](const std::vector<std::string>& lines, std::size_t count) {
        std::size_t rows = 0;
        for (std::size_t i = 0; i < count; ++i)
            rows += lf_rows(lines[i]);
        return rows;
    };
    std::size_t shown = lasting.size();
    const auto fits = [&] {
        const std::size_t more = shown < lasting.size() ? 1 : 0;
        return rowsOf(news, news.size()) + rowsOf(lasting, shown) + more <= most;
    };
    const auto fitLasting = [&] {
        shown = lasting.size();
        while (shown > 1 && !fits())
            --shown;
    };
    fitLasting();
    // The condition that holds the program up most is never crowded out by
    // what just happened; the lines to act on stay.
    if (!fits() && news.size() > actOn.size()) {
        news.erase(news.begin());
        fitLasting();
    }
    std::vector<std::string> lines = std::move(news);
    lines.insert(lines.end(), lasting.begin(), lasting.begin() + static_cast<std::ptrdiff_t>(shown));
    // Example: three lasting lines with one shown add "and 2 more in Log.txt".
    if (shown < lasting.size())
        lines.push_back(fmt::format("and {} more in Log.txt", lasting.size() - shown));
    return lines;
}

namespace {

// With NORVANE_BAND_TEXTS naming a file, each new text the status band is
// painted with is added to it as a line (its lines joined by " | "): what a
// user saw in the band, for whoever runs the program under a display that
// nobody reads. statusMutex held.
void lf_recordBand(const std::string& text)
{
    // The variable is read once and the last recorded text is kept in a static, so repainting an
    // unchanged band writes nothing; an unset or empty variable records nothing at all.
    static const char* const path = std::getenv("NORVANE_BAND_TEXTS");
    static std::string recorded;
    if (path == nullptr || *path == '\0' || text == recorded)
        return;
    recorded = text;
    std::string line = text;
    for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at))
        line.replace(at, 1, " | ");
    line.push_back('\n');
    // Opened for appending and closed after each line; a file that cannot be opened is skipped
    // without a message.
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs(line.c_str(), file);
        std::fclose(file);
    }
}

} // namespace

void lf_paintStatusWindow(ui::Painter& painter)
{
    auto& o = mainWindowObject;
    // lf_textOut and lf_statusBandText draw only while this is set; it is cleared at the end so
    // that text drawn outside a paint is dropped.
    o.paintDc = &painter;

    // The fills come first because every line and text after them is drawn on top.
    painter.fillRect(kHeaderBand, o.blackBrush);
    painter.fillRect(kStatisticsBand, o.blackBrush);
    painter.fillRect(kControlsBand, o.lightBlueBrush);
    painter.fillRect(kParkAirportBox, o.blackBrush);
    painter.fillRect(kStatusBand, o.greenBrush);

    lf_line(painter, {0, 28}, {880, 28}, o.whitePen);
    lf_line(painter, {0, 113}, {880, 113}, o.whitePen);
    lf_line(painter, {0, 421}, {880, 421}, o.whitePen);
    lf_line(painter, {0, 364}, {880, 364}, o.whitePen);

    lf_textOut(3, 7, fmt::format("Version {}", gf_versionToString(gf_programVersion())), kGreen);
    lf_textOut(390, 7, kProgramName, kGreen);
    lf_textOut(632, 7, kHeaderTagLine, kGreen);

    for (const auto& separator : o.separators)
        lf_line(painter, separator.from, separator.to, o.blackPen);
    lf_line(painter, {642, 140}, {642, 336}, o.blackPen);

    lf_paintStatistics(painter);

    // The qnh is left blank while it is 0 or less; qnh and the live count show only while their
    // reader is not stopped.
    if (o.realTrafficConnected.load()) {
        // A feed that waits for its first datagram is open too.
        const int weatherState = o.weatherReaderState.load();
        if (weatherState != kReaderStopped) {
            const int qnh = o.qnh.load();
            lf_textOut(642, 63, qnh > 0 ? fmt::format("qnh: {:4}", qnh) : std::string(), kGreen);
        }
        const int trafficState = o.trafficReaderState.load();
        if (trafficState != kReaderStopped)
            lf_textOut(642, 91, fmt::format("live: {:3}", o.liveShown.load()), kGreen);
    }

    lf_paintLabels();
    lf_paintParkAirportBox();

    {
        // The lock is held across the whole band, so the error, status and held lines are read as
        // one set, and lf_recordBand runs under it as it requires.
        std::lock_guard lock(o.statusMutex);
        // An error replaces the whole green band; the error band, with its hints, is preferred
        // over the bare error line.
        if (!o.errorText.empty()) {
            painter.fillRect(kStatusBand, o.redBrush);
            lf_statusBandText(o.errorBand.empty() ? o.errorText : o.errorBand, o.redBrush);
            lf_recordBand(o.errorBand.empty() ? o.errorText : o.errorBand);
        } else {
            // What just happened first, then what the user must act on,
            // then the conditions that last.
            gf_bandPaintedLocked();
            std::string text;
            std::vector<std::string> actOn;
            for (const MainWindowObject::HeldLine& line : o.actOnLines)
                actOn.push_back(line.text);
            // The chosen lines are joined with newlines into one text, which lf_statusBandText
            // then wraps and stacks.
            for (const std::string& line : gf_greenBandLines(o.statusText, actOn, o.lastingLines))
                text += (text.empty() ? "" : "\n") + line;
            painter.fillRect(kStatusBand, o.greenBrush);
            lf_statusBandText(text, o.greenBrush);
            lf_recordBand(text);
        }
    }
    o.paintDc = nullptr;
}

// Counts only aircraft in the simulator. exchange stores the new flying count and returns the old
// one, so the header and statistics band is invalidated only when the count changed.
void gf_refreshWindowCounters()
{
    auto& o = mainWindowObject;
    std::uint32_t flying = 0;
    std::int32_t parkedLive = 0;
    for (const auto& aircraft : liveAircraft) {
        if (aircraft.state != AircraftState::InSimulator)
            continue;
        if (aircraft.movementPhase == kParkedPhase)
            ++parkedLive;
        else
            ++flying;
    }
    if (o.liveShown.exchange(flying) != flying)
        gf_invalidateMainWindow(kHeaderAndStatistics);

    // The static aircraft shown, those whose removal was asked for among them;
    // their mean time at the stand is the stand counters' to work out.
    const std::int32_t parkedStatic = gf_countStaticShown(false);
    // Both parked counts are stored together, and the park-airport box is invalidated only when
    // either one moved.
    if (o.parkedLive.load() != parkedLive || o.parkedStatic.load() != parkedStatic) {
        o.parkedLive.store(parkedLive);
        o.parkedStatic.store(parkedStatic);
        gf_invalidateMainWindow(kParkAirportBox);
    }
}
