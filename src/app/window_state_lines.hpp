#pragma once
// Without a window nobody sees its statistics band and park-airport box: the
// terminal gets what they show instead, as lines, and only what no other
// line says already. A simulator link that the simulator lost (its connect
// has a line of its own, and so has every change of RealTraffic's TCP link);
// each feed when it opens, when its first datagram comes, when it has sent
// nothing for a while and when it sends again; the aircraft counts within
// seconds when live, parked live or parked static aircraft come where there
// were none or all go, else at most once a minute while they change; once
// when the simulator falls silent (the counts are then as it last answered)
// and once when it sends again. What the program takes down itself (it ends or restarts, or a
// reader failed and ends it) is not said. With a window the lines go to the
// log only, but for a feed's silence, which the band shows while it lasts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzo {

// Called after every change the window would repaint for (any thread) and
// once a second by the main loop's counter refresh.
void gf_reportWindowState();

// What the lines are made of, as gf_reportWindowState reads it.
struct WindowStateFacts {
    struct Feed {
        bool open = false;             // its reader's socket is bound
        std::uint32_t datagrams = 0;   // received so far
        bool silent = false;           // quiet for longer than its limit (FeedSilence)
        int port = 0;                  // the UDP port it listens on
    };
    struct Counts {
        std::uint32_t live = 0;
        std::int32_t parkedLive = 0;
        std::int32_t parkedStatic = 0;
        bool operator==(const Counts&) const = default;
    };
    bool simConnected = false;
    // It has sent nothing for a while: the counts are as it last answered.
    bool simulatorSilent = false;
    // An exit runs or a reader failed: the program closes its links itself.
    bool programCloses = false;
    Feed traffic;
    Feed weather;
    Counts counts;
};

// The lines for each new look at the facts, at the time given.
class WindowStateLines {
public:
    using Clock = std::chrono::steady_clock;
    std::vector<std::string> lines(const WindowStateFacts& facts, Clock::time_point now);
    // The feed ("Traffic", "Weather") whose silence the line says, else null.
    static const char* silenceOf(std::string_view line);

private:
    enum class FeedState { stopped, open, receiving, silent };
    struct Feed {
        FeedState state = FeedState::stopped;
        Clock::time_point openedAt;
        std::uint32_t datagramsAtOpen = 0;
        bool received = false;
    };
    void feed(const char* name, Feed& shown, const WindowStateFacts::Feed& now, bool quiet, Clock::time_point clock,
              std::vector<std::string>& out);
    void counts(const WindowStateFacts::Counts& now, bool silent, bool quiet, Clock::time_point clock,
                std::vector<std::string>& out);

    bool m_simConnected = false;
    Feed m_traffic;
    Feed m_weather;
    WindowStateFacts::Counts m_counts;
    std::optional<Clock::time_point> m_countsAt;
    std::optional<Clock::time_point> m_presenceChangedAt;
    bool m_silentSaid = false;
    WindowStateFacts::Counts m_seen;
    Clock::time_point m_seenAt;
};

} // namespace tzo
