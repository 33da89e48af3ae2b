#pragma once
// When a feed counts as silent: 30 s after its last datagram, or after twice
// its usual interval where that is longer, so that a weather feed that sends
// every 40 s is not silent between two of its datagrams. While nothing has
// come since the watch began (the reader bound, the link came back), the
// silence counts from there.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>

namespace tzo {

class FeedSilence {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kShortest = std::chrono::seconds(30);

    // The receiving thread, once per datagram.
    void heard(Clock::time_point at);
    // Any thread.
    void watchFrom(Clock::time_point at);
    // How long the feed may stay quiet before it counts as silent.
    Clock::duration limit() const;
    // False while nobody watches (never bound).
    bool silentAt(Clock::time_point now) const;

private:
    static constexpr Clock::rep kNever = std::numeric_limits<Clock::rep>::min();
    // The last gaps between datagrams; the receiving thread's alone.
    static constexpr std::size_t kGapsKept = 8;
    std::array<Clock::rep, kGapsKept> m_gaps{};
    std::size_t m_gapCount = 0;
    std::size_t m_nextGap = 0;
    std::atomic<Clock::rep> m_lastHeard{kNever};
    std::atomic<Clock::rep> m_watchFrom{kNever};
    std::atomic<Clock::rep> m_usualGap{0};
};

} // namespace tzo
