#include "realtraffic/feed_silence.hpp"

#include <algorithm>
#include <functional>

namespace tzo {

void FeedSilence::heard(Clock::time_point at)
{
    const Clock::rep now = at.time_since_epoch().count();
    const Clock::rep last = m_lastHeard.load();
    if (last != kNever && now > last) {
        m_gaps[m_nextGap] = now - last;
        m_nextGap = (m_nextGap + 1) % kGapsKept;
        m_gapCount = std::min(m_gapCount + 1, kGapsKept);
        // The second longest of the last gaps: a feed that was away once
        // (the longest) keeps its usual rhythm, and a datagram that came twice
        // (a gap of nothing) does not halve it.
        std::array<Clock::rep, kGapsKept> gaps = m_gaps;
        std::sort(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(m_gapCount), std::greater<>());
        m_usualGap.store(m_gapCount == 1 ? gaps[0] : gaps[1]);
    }
    m_lastHeard.store(now);
}

void FeedSilence::watchFrom(Clock::time_point at)
{
    m_watchFrom.store(at.time_since_epoch().count());
}

FeedSilence::Clock::duration FeedSilence::limit() const
{
    return std::max(kShortest, 2 * Clock::duration(m_usualGap.load()));
}

bool FeedSilence::silentAt(Clock::time_point now) const
{
    const Clock::rep watched = m_watchFrom.load();
    if (watched == kNever)
        return false;
    const Clock::rep since = std::max(m_lastHeard.load(), watched);
    return now - Clock::time_point(Clock::duration(since)) >= limit();
}

} // namespace tzo
