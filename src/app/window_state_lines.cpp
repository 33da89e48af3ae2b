#include "app/window_state_lines.hpp"

#include "app/main_window.hpp"
#include "app/status_line.hpp"
#include "foundation/app_hooks.hpp"
#include "foundation/log.hpp"
#include "foundation/run_state.hpp"
#include "realtraffic/link_state.hpp"
#include "realtraffic/readers.hpp"

#include <fmt/format.h>

#include <array>
#include <mutex>

namespace tzo {

namespace {

using Clock = WindowStateLines::Clock;

constexpr auto kCountsInterval = std::chrono::minutes(1);
// Counts in which a kind of aircraft came or went are shown once they have
// held this long, at the latest this long after the change: the static
// aircraft come one by one, and the first of them alone says little.
constexpr auto kCountsSettle = std::chrono::seconds(3);
constexpr auto kPresenceLongest = std::chrono::seconds(8);
// A feed opened this recently has had no time to send: its silence is said
// only when it lasts.
constexpr auto kFeedGrace = std::chrono::seconds(30);

// How a feed's silence begins: the line that holds the band while it lasts.
constexpr std::string_view kSilenceWords = "nothing received on UDP port";

std::mutex g_linesMutex;
WindowStateLines g_lines;

WindowStateFacts::Feed lf_feedFacts(const UdpReader& reader, const std::atomic<int>& state)
{
    return {reader.boundPort() != 0, reader.datagramCount(), state.load() == kReaderSilent, reader.boundPort()};
}

} // namespace

void WindowStateLines::feed(const char* name, Feed& shown, const WindowStateFacts::Feed& now, bool quiet,
                            Clock::time_point clock, std::vector<std::string>& out)
{
    auto say = [&](std::string_view what) {
        if (!quiet)
            out.push_back(fmt::format("{} feed: {}", name, what));
    };
    if (!now.open) {
        if (shown.state != FeedState::stopped)
            say("stopped");
        shown.state = FeedState::stopped;
        return;
    }
    if (shown.state == FeedState::stopped) {
        shown = Feed{FeedState::open, clock, now.datagrams, false};
        say("open, waiting for RealTraffic");
    }
    if (now.silent) {
        if (shown.state != FeedState::silent && clock - shown.openedAt >= kFeedGrace) {
            shown.state = FeedState::silent;
            say(fmt::format("{} {} for a while: is RealTraffic running and sending to this machine, to that port?",
                            kSilenceWords, now.port));
        }
        return;
    }
    if (now.datagrams == shown.datagramsAtOpen || shown.state == FeedState::receiving)
        return;
    say(shown.received ? "RealTraffic sends again" : "receiving from RealTraffic");
    shown.state = FeedState::receiving;
    shown.received = true;
}

namespace {

// Which kinds of aircraft there are at all: that some came or all went is
// news within seconds; how many there are may wait its minute.
std::array<bool, 3> lf_presence(const WindowStateFacts::Counts& counts)
{
    return {counts.live > 0, counts.parkedLive > 0, counts.parkedStatic > 0};
}

} // namespace

void WindowStateLines::counts(const WindowStateFacts::Counts& now, bool silent, bool quiet, Clock::time_point clock,
                              std::vector<std::string>& out)
{
    if (quiet) {
        // The program takes its aircraft away itself; after a restart the
        // first ones are news again.
        m_counts = {};
        m_countsAt.reset();
        m_presenceChangedAt.reset();
        m_silentSaid = false;
        return;
    }
    const auto line = [&](std::string_view after) {
        return fmt::format("Aircraft in the simulator: {} live, {} parked live, {} parked static{}", now.live,
                           now.parkedLive, now.parkedStatic, after);
    };
    if (silent != m_silentSaid) {
        // Counts that stand still because the simulator does are no news of
        // the aircraft: said once as such, and once again when it is back.
        m_silentSaid = silent;
        m_counts = now;
        m_countsAt = clock;
        m_presenceChangedAt.reset();
        out.push_back(line(silent ? ", as the simulator last answered: it is silent" : ""));
        return;
    }
    if (silent)
        return;
    if (now != m_seen) {
        m_seen = now;
        m_seenAt = clock;
    }
    if (now == m_counts) {
        m_presenceChangedAt.reset();
        return;
    }
    // Counts that never stand still are shown all the same.
    bool due = m_countsAt && clock - *m_countsAt >= kCountsInterval;
    if (lf_presence(now) != lf_presence(m_counts)) {
        // The first aircraft, the first live one, the last one gone: said once
        // the counts hold, and soon whatever they do.
        if (!m_presenceChangedAt)
            m_presenceChangedAt = clock;
        due = due || clock - m_seenAt >= kCountsSettle || clock - *m_presenceChangedAt >= kPresenceLongest;
    } else {
        m_presenceChangedAt.reset();
    }
    if (!due)
        return;
    m_counts = now;
    m_countsAt = clock;
    m_presenceChangedAt.reset();
    out.push_back(line(""));
}

std::vector<std::string> WindowStateLines::lines(const WindowStateFacts& facts, Clock::time_point now)
{
    std::vector<std::string> out;
    const bool quiet = facts.programCloses;
    // The simulator's connect is said by its own line.
    if (m_simConnected && !facts.simConnected && !quiet)
        out.emplace_back("Simulator link: lost");
    m_simConnected = facts.simConnected;
    feed("Traffic", m_traffic, facts.traffic, quiet, now, out);
    feed("Weather", m_weather, facts.weather, quiet, now, out);
    counts(facts.counts, facts.simulatorSilent, quiet, now, out);
    return out;
}

void gf_reportWindowState()
{
    auto& o = mainWindowObject;
    WindowStateFacts facts;
    facts.simConnected = o.simConnected.load();
    facts.simulatorSilent = o.simulatorSilent.load();
    facts.programCloses = exiting.load() || rtError.load();
    facts.traffic = lf_feedFacts(trafficReader, ::trafficReaderState);
    facts.weather = lf_feedFacts(qnhReader, ::weatherReaderState);
    facts.counts = {o.liveShown.load(), o.parkedLive.load(), o.parkedStatic.load()};
    std::lock_guard lock(g_linesMutex);
    // A window shows the rest itself: there they go to the log only. A
    // feed's silence is a condition the band keeps while it lasts.
    const bool windowless = gf_windowless();
    for (const std::string& line : g_lines.lines(facts, Clock::now())) {
        if (const char* feed = WindowStateLines::silenceOf(line))
            gf_sayLasting(LastingLine::feedSilent, feed, line);
        else if (windowless)
            gf_logProgressLine(line);
        else
            gf_logLine(line);
    }
    if (!facts.traffic.silent || facts.programCloses)
        gf_endLasting(LastingLine::feedSilent, "Traffic");
    if (!facts.weather.silent || facts.programCloses)
        gf_endLasting(LastingLine::feedSilent, "Weather");
}

const char* WindowStateLines::silenceOf(std::string_view line)
{
    for (const char* name : {"Traffic", "Weather"})
        if (line.starts_with(fmt::format("{} feed: {}", name, kSilenceWords)))
            return name;
    return nullptr;
}

} // namespace tzo
