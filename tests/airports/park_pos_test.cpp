// Stand records: units at the file edge, the half-hour text, the option
// match and the position test, and the park airport's table.

#include "airports/stand_builder.hpp"

#include "airports/park_pos.hpp"
#include "airports/park_positions.hpp"
#include "foundation/log.hpp"
#include "support/test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using standtest::slots;

namespace {

// Each test gets its own log in a temporary folder; the destructor empties the global stand table
// and the update count so that nothing carries over to the next test.
struct StandRecords : ::testing::Test {
    testsupport::TempDir dir;
    StandRecords() { gf_openLog(dir / "Log.txt"); }
    ~StandRecords() override
    {
        gf_clearParkPositions();
        standUpdateCount.store(0);
        gf_closeLog();
    }
    // Warnings are written with the "===> " prefix, so these are the lines a test can count as
    // warnings.
    std::vector<std::string> markedLines() const
    {
        std::vector<std::string> marked;
        for (const std::string& line : testsupport::readLines(dir / "Log.txt"))
            if (line.starts_with("===> "))
                marked.push_back(line);
        return marked;
    }
};

} // namespace

// Each half hour of the day, 0 to 47, is one bit; text and set convert both ways, and empty text
// is the empty set.
TEST_F(StandRecords, halfHourTextRoundTrips)
{
    const struct {
        const char* text;
        tzo::HalfHourSet set;
    } cases[] = {
        {"0,47", tzo::gf_halfHourBit(0) | tzo::gf_halfHourBit(47)},
        {"14,15,16", slots(14, 16)},
        {"", 0},
        {"0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,"
         "39,40,41,42,43,44,45,46,47",
         tzo::kAllHalfHours},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lf_hours2bitset(c.text), c.set) << c.text;
        EXPECT_EQ(lf_bitset2hours(c.set), c.text);
    }
    // A well-formed text logs no warning.
    EXPECT_TRUE(markedLines().empty());
}

TEST_F(StandRecords, halfHourPiecesAreReadLeniently)
{
    // A piece may have leading blanks, a plus sign or trailing letters, a trailing comma may end
    // the list and a piece may repeat; each of these texts gives bit 7 alone and no warning.
    for (const char* text : {" 7", "7a", "+7,", "\t7 ,7"})
        EXPECT_EQ(lf_hours2bitset(text), tzo::gf_halfHourBit(7)) << "\"" << text << "\"";
    EXPECT_TRUE(markedLines().empty());
}

// Reading stops at the first bad piece, keeps the slots read before it, and logs one warning
// quoting the whole text.
TEST_F(StandRecords, badHalfHourPieceStopsTheReadingWithTheSlotsBefore)
{
    const struct {
        const char* text;
        tzo::HalfHourSet set;
        const char* reason;
    } cases[] = {
        {"48", 0, "a half hour outside 0 to 47"},
        {"-1", 0, "a half hour outside 0 to 47"},
        {"5,-2147483648", tzo::gf_halfHourBit(5), "a half hour outside 0 to 47"},
        {"99999999999", 0, "a number out of range"},
        {"1,2147483648", tzo::gf_halfHourBit(1), "a number out of range"},
        {"3,x,5", tzo::gf_halfHourBit(3), "not a number"},
        {"3,,5", tzo::gf_halfHourBit(3), "not a number"},
        {",4", 0, "not a number"},
        {"1,2, ", slots(1, 2), "not a number"},
    };
    for (const auto& c : cases) {
        // Reopening the log before each case lets markedLines see exactly that case's warning.
        gf_closeLog();
        gf_openLog(dir / "Log.txt");
        EXPECT_EQ(lf_hours2bitset(c.text), c.set) << c.text;
        // An empty piece, whether leading, doubled or trailing after blanks, counts as "not a
        // number".
        EXPECT_EQ(markedLines(), std::vector<std::string>{fmt::format("===> {} in a stand's hours: \"{}\"", c.reason, c.text)})
            << c.text;
    }
}

TEST_F(StandRecords, unitsConvertExactlyAtTheFileEdge)
{
    // The 1852 m to the nautical mile and the degree-to-radian factors convert exactly, so
    // EXPECT_EQ can be used instead of a near match.
    EXPECT_EQ(tzo::gf_metresToNm(1852.0), 1.0);
    EXPECT_EQ(tzo::gf_nmToMetres(1.0), 1852.0);
    EXPECT_EQ(tzo::gf_degreesToRadians(90.0), std::numbers::pi / 2);
    EXPECT_EQ(tzo::gf_radiansToDegrees(std::numbers::pi / 2), 90.0);

    // The constructor takes the radius in metres and stores it in nautical miles, so 1852 m
    // becomes 1.0.
    const tzo::ParkPos stand("B12", {}, 47.0, 8.0, tzo::gf_degreesToRadians(90.0), 1852.0, true, false, true);
    EXPECT_EQ(stand.radius, 1.0);
    EXPECT_EQ(tzo::gf_nmToMetres(stand.radius), 1852.0);
}

TEST_F(StandRecords, optionsMatchOnTheSameKindSharingAHalfHour)
{
    using standtest::option;
    // Options match on registration, type, day and soft flag, and the two sets of half hours must
    // share at least one slot; the first match in range order wins.
    std::vector<tzo::ParkPosOption> options = {
        option("SWR", "A320", 1, slots(10, 12), true),  // soft
        option("SWR", "A320", 2, slots(10, 12)),        // other day
        option("SWR", "A320", 1, slots(20, 22)),        // disjoint
        option("SWR", "A320", 1, slots(12, 14)),        // one shared slot
        option("SWR", "A320", 1, slots(0, 47)),
    };
    const tzo::ParkPosOption probe = option("SWR", "A320", 1, slots(8, 12));
    // The probe's slots 8 to 12 share half hours with the first option, but that one is soft, so
    // the first hit is the fourth, which shares only slot 12.
    EXPECT_EQ(lf_findMatchingOption(options.begin(), options.end(), probe), options.begin() + 3);
    // When nothing in the range matches, the range's end is returned.
    EXPECT_EQ(lf_findMatchingOption(options.cbegin(), options.cbegin() + 3, probe), options.cbegin() + 3);

    tzo::ParkPosOption other = probe;
    other.registration = "HB-JLT";
    EXPECT_EQ(lf_findMatchingOption(options.begin(), options.end(), other), options.end());
    other = probe;
    other.type = "a320";
    EXPECT_EQ(lf_findMatchingOption(options.begin(), options.end(), other), options.end()) << "case counts";
    other = probe;
    other.soft = true;
    // A soft probe matches only the soft option, which comes first.
    EXPECT_EQ(lf_findMatchingOption(options.begin(), options.end(), other), options.begin());
}

TEST_F(StandRecords, positionIsMissingOnlyInTheBoxAtZero)
{
    const struct {
        double latitude, longitude;
        bool has;
    } cases[] = {
        {0, 0, false}, {0.0009, 0.05, false}, {0.00091, 0, true}, {-0.0001, 0, true}, {0, 0.051, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lf_hasPosition(c.latitude, c.longitude), c.has) << c.latitude << "," << c.longitude;
}

TEST_F(StandRecords, standsAreFoundByIdAndPublishedWithEveryChange)
{
    standtest::StandBuilder b;
    b.stand("A1", 0, 0, 30).stand("A2", 0, 50, 30).stand("A3", 0, 300, 20);
    // The generation taken before install must rise once the table is published.
    const auto before = gf_standPlaces()->generation;
    b.install(true);
    EXPECT_EQ(gf_standById(2)->name, "A2");
    // Ids start at 1, so 0 and any id past the last stand find nothing.
    EXPECT_EQ(gf_standById(0), nullptr);
    EXPECT_EQ(gf_standById(4), nullptr);
    EXPECT_EQ(gf_standNameOfId(3), "A3");
    // Id 0 and an unknown id get different placeholder names.
    EXPECT_EQ(gf_standNameOfId(0), "sid==0?");
    EXPECT_EQ(gf_standNameOfId(9), "unknown");
    // A1 and A2 are close enough to touch; A3 touches neither.
    EXPECT_EQ(parkPositions[0].adjacent, std::vector<std::uint32_t>{2});
    EXPECT_TRUE(parkPositions[2].adjacent.empty());

    const auto places = gf_standPlaces();
    EXPECT_GT(places->generation, before);
    ASSERT_EQ(places->stands.size(), 3u);
    EXPECT_EQ(places->stands[1].name, "A2");
    EXPECT_EQ(places->stands[1].latitude, parkPositions[1].latitude);

    gf_clearParkPositions();
    // Clearing also publishes, with a new generation and an empty list.
    EXPECT_TRUE(gf_standPlaces()->stands.empty());
    EXPECT_GT(gf_standPlaces()->generation, places->generation);
    EXPECT_EQ(places->stands.size(), 3u) << "a snapshot taken stays whole";
}
