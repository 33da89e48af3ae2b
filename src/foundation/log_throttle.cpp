/*
 * Limits how many lines a sink receives per period and replaces the dropped ones with one summary
 * line. A fixed window opens with the first line after the previous window ended. Lines over the
 * limit are only counted, each subject kept once, and the count is said just before the next line
 * let through, or by sayHeld. The counters sit under m_mutex; the sink is called only after the
 * lock is released.
 */
#include "foundation/log_throttle.hpp"

#include "foundation/log.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace tzo {

namespace {

void lf_logLine(std::string_view line)
{
    gf_logLine(line);
}

// The default summary uses only the count; the seconds and subject list it is handed are dropped.
std::string lf_similarLines(std::uint64_t count, std::int64_t, std::string_view)
{
    return fmt::format("{} similar lines were left out of the log", count);
}

} // namespace

LogThrottle::LogThrottle(std::size_t linesPerPeriod, std::chrono::steady_clock::duration period)
    : LogThrottle(linesPerPeriod, period, lf_logLine, lf_similarLines)
{
}

LogThrottle::LogThrottle(std::size_t linesPerPeriod, std::chrono::steady_clock::duration period, Say say,
                         Summary summary)
    : m_linesPerPeriod(linesPerPeriod), m_period(period), m_say(std::move(say)), m_summary(std::move(summary))
{
}

bool LogThrottle::lf_take(Clock::time_point now)
{
    // With 5 lines per 60 s: lines at 0 to 4 s pass, one at 30 s is held, and one at 61 s opens a
    // new window and passes.
    if (!m_started || now - m_periodStart >= m_period) {
        m_started = true;
        m_periodStart = now;
        m_used = 0;
    }
    if (m_used >= m_linesPerPeriod)
        return false;
    ++m_used;
    return true;
}

void LogThrottle::lf_holdLocked(std::string_view subject, Clock::time_point now)
{
    if (subject.empty()) {
        if (m_heldBack++ == 0)
            m_heldSince = now;
        return;
    }
    // A subject already held is not counted again, so m_heldBack counts distinct subjects plus
    // every subjectless line.
    if (!m_subjects.emplace(subject).second)
        return;
    if (m_heldBack++ == 0)
        m_heldSince = now;
    if (m_named.size() < kNamed)
        m_named.emplace_back(subject);
}

std::string LogThrottle::lf_heldLine(Clock::time_point now)
{
    if (m_heldBack == 0)
        return {};
    std::string subjects = fmt::format("{}", fmt::join(m_named, ", "));
    // With a and b named and five subjects held, this reads "a, b and 3 others".
    if (m_subjects.size() > m_named.size())
        subjects += fmt::format(" and {} others", m_subjects.size() - m_named.size());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - m_heldSince).count();
    // Lines held and said within one second would show 0 s; the floor keeps it at 1.
    std::string line = m_summary(m_heldBack, std::max<std::int64_t>(seconds, 1), subjects);
    m_heldBack = 0;
    m_named.clear();
    m_subjects.clear();
    return line;
}

void LogThrottle::lf_say(const std::string& held, std::string_view line)
{
    // The sink (the log, the status line) has its own mutex; never hold both.
    if (!held.empty())
        m_say(held);
    if (!line.empty())
        m_say(line);
}

bool LogThrottle::log(std::string_view line)
{
    return log(line, {});
}

bool LogThrottle::log(std::string_view line, std::string_view subject)
{
    std::string held;
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        if (!lf_take(now)) {
            lf_holdLocked(subject, now);
            return false;
        }
        held = lf_heldLine(now);
    }
    lf_say(held, line);
    return true;
}

void LogThrottle::hold(std::string_view subject)
{
    std::lock_guard lock(m_mutex);
    lf_holdLocked(subject, Clock::now());
}

bool LogThrottle::sayHeld(When when)
{
    std::string held;
    {
        std::lock_guard lock(m_mutex);
        if (m_heldBack == 0)
            return false;
        const auto now = Clock::now();
        // PeriodOver waits for the window to end. Any When but Now also spends one slot of the
        // limit on the summary, while Now says it regardless of the limit.
        if (when == When::PeriodOver && m_started && now - m_periodStart < m_period)
            return false;
        if (when != When::Now && !lf_take(now))
            return false;
        held = lf_heldLine(now);
    }
    lf_say(held, {});
    return true;
}

void LogThrottle::reset()
{
    std::lock_guard lock(m_mutex);
    m_started = false;
    m_used = 0;
    m_heldBack = 0;
    m_named.clear();
    m_subjects.clear();
}

std::string gf_loggedExcerpt(std::string_view text, std::size_t maxBytes)
{
    std::size_t length = text.size();
    if (length > maxBytes) {
        length = maxBytes;
        // Steps back over UTF-8 continuation bytes so no character is cut: "aé" (61 C3 A9) with
        // maxBytes 2 keeps only "a".
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::string shown(text.substr(0, length));
    // Control characters become spaces, so an excerpt stays on one log line.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    if (length < text.size())
        shown += " ...";
    return shown;
}

} // namespace tzo
