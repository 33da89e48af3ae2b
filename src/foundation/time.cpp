/*
 * Formats UTC times as asctime-style text without asctime's shared buffer, then reads back from
 * that text the pieces the program needs: the time of day, a date for display, a stamp passed
 * through gf_scrambleRegcode, and a DayHour of weekday (1 Monday to 7 Sunday) and half-hour slot
 * (0 to 47). The readers take characters at fixed positions of the 24-character text, so they hold
 * for four-digit years. gf_programClock lets tests pin the current time. The DayHour helpers count
 * half-hours on a weekly ring of 7 * 48 = 336 slots.
 */
#include "foundation/time.hpp"

#include "foundation/log.hpp"
#include "foundation/scramble.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cctype>

namespace {

// Zero means no clock is set, and gf_programClock then reads the system clock. It is atomic, so a
// setting and a reading on different threads do not race.
std::atomic<std::time_t> g_clockForTests{0};

// Positions in the 24-character date text.
constexpr std::size_t kDayOfMonthAt = 8;
constexpr std::size_t kHoursAt = 11;
constexpr std::size_t kMinutesAt = 14;
constexpr std::size_t kYearAt = 20;

// A character that is no digit counts as 0, so the blank-padded day " 8" reads as 8.
int lf_twoDigits(const std::string& text, std::size_t at)
{
    const auto digit = [&](std::size_t i) {
        const char c = text[i];
        return (c >= '0' && c <= '9') ? c - '0' : 0;
    };
    return digit(at) * 10 + digit(at + 1);
}

std::uint32_t lf_halfHourOfText(const std::string& dateText)
{
    const int hours = lf_twoDigits(dateText, kHoursAt);
    const int minutes = lf_twoDigits(dateText, kMinutesAt);
    // There are two slots per hour, the second starting at minute 30: 13:45 gives 2*13+1 = 27. The
    // modulo keeps the slot below 48.
    return static_cast<std::uint32_t>((2 * hours + (minutes >= 30 ? 1 : 0)) % 48);
}

DayHour lf_dayHourOfText(const std::string& dateText)
{
    // The first three characters are the weekday's abbreviation, which lf_decodeDay maps to 1..7,
    // or to 0 with a log line.
    return {lf_decodeDay(std::string_view(dateText).substr(0, 3)), lf_halfHourOfText(dateText)};
}

// The eight characters hh:mm:ss, which begin 13 characters before the end.
std::string lf_timeOfText(const std::string& dateText)
{
    return dateText.substr(dateText.size() - 13, 8);
}

} // namespace

std::string gf_utcTimeText(std::time_t when)
{
    std::tm utc{};
    // gmtime_r fills a tm owned by this call, so concurrent calls share no buffer.
    gmtime_r(&when, &utc);
    // The modulos keep both indexes inside the tables. The day of the month is blank-padded to
    // width 2, as in asctime's layout.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // asctime's layout, written out: asctime itself is not thread-safe.
    return fmt::format("{} {} {:2} {:02}:{:02}:{:02} {}", days[utc.tm_wday % 7], months[utc.tm_mon % 12],
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, utc.tm_year + 1900);
}

std::string gf_utcTimeText()
{
    return gf_utcTimeText(std::time(nullptr));
}

void gf_setClockForTests(std::time_t secondsSince1970)
{
    g_clockForTests.store(secondsSince1970);
}

std::time_t gf_programClock()
{
    const std::time_t set = g_clockForTests.load();
    // A set value of 0 or below falls back to the real clock, so storing 0 undoes a test's
    // setting.
    return set > 0 ? set : std::time(nullptr);
}

std::string gf_currentTimeText()
{
    return lf_timeOfText(gf_utcTimeText(gf_programClock()));
}

std::string gf_nowUtcText()
{
    // Unlike gf_currentTimeText, this always follows the system clock and ignores a test clock.
    return lf_timeOfText(gf_utcTimeText());
}

std::string lf_currentDateText(std::time_t when)
{
    const std::string text = gf_utcTimeText(when);
    // "Dec  8" (month, blank, blank-padded day), ", ", year.
    return fmt::format("{}, {}", text.substr(4, 6), text.substr(kYearAt));
}

std::string lf_currentDateText()
{
    return lf_currentDateText(std::time(nullptr));
}

std::string gf_currentDateStamp(std::time_t when)
{
    const std::string text = gf_utcTimeText(when);
    // The stamp is the month upper-cased, then the two-character blank-padded day, then the year:
    // "DEC", " 8" and the year's digits, joined before scrambling.
    std::string stamp = text.substr(4, 3);
    for (auto& c : stamp) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    stamp += text.substr(kDayOfMonthAt, 2);
    stamp += text.substr(kYearAt);
    return gf_scrambleRegcode(stamp);
}

std::string gf_currentDateStamp()
{
    return gf_currentDateStamp(std::time(nullptr));
}

std::uint32_t lf_decodeDay(std::string_view text)
{
    static constexpr std::array<std::string_view, 7> names = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == names[i]) {
            // Monday is 1 and Sunday 7, unlike tm_wday, which starts at Sunday = 0.
            return static_cast<std::uint32_t>(i + 1);
        }
    }
    gf_logLine(fmt::format("Day name \"{}\" not known: no day taken", text));
    // 0 marks an unknown day, and gf_dayName shows it as "wrong day".
    return 0;
}

DayHour gf_dayHourAt(std::time_t when)
{
    return lf_dayHourOfText(gf_utcTimeText(when));
}

DayHour gf_currentDayHour()
{
    return gf_dayHourAt(gf_programClock());
}

std::string_view gf_dayName(std::uint32_t day)
{
    static const std::array<std::string, 8> names = {"wrong day", "Monday", "Tuesday",  "Wednesday",
                                                      "Thursday",  "Friday", "Saturday", "Sunday"};
    return (day >= 1 && day <= 7) ? names[day] : names[0];
}

std::string gf_formatDayHour(const DayHour& dayHour)
{
    return fmt::format("day={} hh={}", dayHour.day, dayHour.hh);
}

std::uint32_t gf_halfHoursBack(DayHour now, DayHour then)
{
    constexpr std::int64_t kWeek = 7 * 48;
    const auto at = [](DayHour d) { return static_cast<std::int64_t>(d.day) * 48 + d.hh; };
    // Positions on the weekly ring, with the difference made non-negative: now {1,2} and then
    // {7,46} give 50 - 382 = -332, which becomes 4 half-hours back.
    return static_cast<std::uint32_t>(((at(now) - at(then)) % kWeek + kWeek) % kWeek);
}

DayHour gf_dayHourBefore(DayHour now, std::int32_t halfHours)
{
    std::int32_t hh = static_cast<std::int32_t>(now.hh) - halfHours;
    std::uint32_t day = now.day;
    // Each borrowed day adds 48 slots and steps back one day, with Monday wrapping to Sunday:
    // {1,3} minus 5 gives {7,46}.
    while (hh < 0) {
        hh += 48;
        day = day <= 1 ? 7 : day - 1;
    }
    return {day, static_cast<std::uint32_t>(hh)};
}

std::uint32_t gf_dayHourDistance(const DayHour& a, const DayHour& b)
{
    const DayHour* later = &a;
    const DayHour* earlier = &b;
    bool overWeekEnd = false;
    // A Monday against a Sunday is taken as crossing the week's end, with the Monday as the later
    // one.
    if (a.day == 1 && b.day == 7) {
        overWeekEnd = true;
    } else if (a.day == 7 && b.day == 1) {
        later = &b;
        earlier = &a;
        overWeekEnd = true;
    } else if (b.day > a.day || (b.day == a.day && b.hh >= a.hh)) {
        later = &b;
        earlier = &a;
    }
    // In signed 64 bits: slots outside 0..47 must not wrap round the unsigned range.
    std::int64_t distance = (static_cast<std::int64_t>(later->day) - earlier->day) * 48
                            + static_cast<std::int64_t>(later->hh) - earlier->hh;
    if (overWeekEnd) {
        // One week is added for the crossing: a {1,2} and b {7,46} give (1-7)*48 + 2 - 46 + 336 =
        // 4.
        distance += 7 * 48;
    }
    return distance < 0 ? 0u : static_cast<std::uint32_t>(distance);
}
