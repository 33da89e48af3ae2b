#pragma once
// Log lines about bad input, held to a budget: whoever can send datagrams to
// the readers, or messages as the simulator, must not be able to fill
// "Log.txt" (and the disk) with them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tzo {

class LogThrottle {
public:
    // Enough lines a minute to see what goes wrong, few enough that a flood
    // of datagrams costs a few hundred kilobytes an hour at the most.
    static constexpr std::size_t kDefaultLinesPerPeriod = 20;
    static constexpr std::chrono::seconds kDefaultPeriod{60};
    // Where the lines go (Log.txt by default).
    using Say = std::function<void(std::string_view line)>;
    // The line for the lines held back: their count, the seconds since the
    // first of them, and the subjects they named ("" when none named one).
    using Summary = std::function<std::string(std::uint64_t count, std::int64_t seconds, std::string_view subjects)>;

    explicit LogThrottle(std::size_t linesPerPeriod = kDefaultLinesPerPeriod,
                         std::chrono::steady_clock::duration period = kDefaultPeriod);
    LogThrottle(std::size_t linesPerPeriod, std::chrono::steady_clock::duration period, Say say, Summary summary);

    // Writes the line unless this period's lines are used up; the lines held
    // back are counted, and the count is logged before the next line that
    // goes out. True when the line was written.
    bool log(std::string_view line);
    // The same for a line about a subject (an aircraft): lines held back are
    // counted by subject, a subject held back already adds nothing, and the
    // count names the subjects.
    bool log(std::string_view line, std::string_view subject);
    // A line about the subject held back without being tried.
    void hold(std::string_view subject);
    // Says what is held back, when there is some: once a new period has
    // begun, when this period has a line left, or now whatever the budget.
    enum class When { PeriodOver, LineLeft, Now };
    bool sayHeld(When when);
    // Starts afresh, forgetting the lines held back: for a new source of
    // them (a new server, a new start).
    void reset();

private:
    using Clock = std::chrono::steady_clock;
    // With m_mutex held: whether a line may go now; takes it from the budget.
    bool lf_take(Clock::time_point now);
    void lf_holdLocked(std::string_view subject, Clock::time_point now);
    // With m_mutex held: the summary of what is held, which is then forgotten.
    std::string lf_heldLine(Clock::time_point now);
    void lf_say(const std::string& held, std::string_view line);

    static constexpr std::size_t kNamed = 8;

    std::mutex m_mutex;
    std::size_t m_linesPerPeriod;
    Clock::duration m_period;
    Say m_say;
    Summary m_summary;
    Clock::time_point m_periodStart{};
    bool m_started = false;
    std::size_t m_used = 0;
    std::uint64_t m_heldBack = 0;
    Clock::time_point m_heldSince{};
    std::vector<std::string> m_named;
    std::unordered_set<std::string> m_subjects;
};

// Outside text (a datagram, a field of a file) as a log line shows it: one
// line (control characters become blanks), at most maxBytes of it, cut at a
// character boundary and marked " ..." when cut.
inline constexpr std::size_t kLoggedExcerptBytes = 200;
std::string gf_loggedExcerpt(std::string_view text, std::size_t maxBytes = kLoggedExcerptBytes);

} // namespace tzo
