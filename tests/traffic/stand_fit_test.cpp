// The options static parking can place per stand, the fitting-option test,
// testRange and the count of static aircraft shown.

#include "stand_fixture.hpp"

#include <set>

using namespace traffictest;
using standtest::slots;

namespace {

// Wraps lf_searchStands: dayHour is the tested half-hour, offset the number of half-hours to look
// back, soft selects the soft pass, and chosen holds entries already picked for the plan.
struct StandFit : StandTest {
    std::vector<tzo::StandFitEntry> search(DayHour dayHour, std::uint32_t offset = 0, bool soft = false,
                                           const std::vector<tzo::StandFitEntry>& chosen = {})
    {
        std::vector<tzo::StandFitEntry> out;
        lf_searchStands(dayHour, soft, offset, out, chosen);
        return out;
    }
    static std::vector<std::string> standNames(const std::vector<tzo::StandFitEntry>& entries)
    {
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(gf_standNameOfId(e.standId));
        return names;
    }
    // Builds a static A320 record on the stand with that id, at the stand's position and heading;
    // the stand must exist, because the pointer from gf_standById is dereferenced.
    static tzo::AircraftRecord parked(std::uint32_t standId, double halfSpanMetres, std::string callsign = "X1*",
                                      tzo::AircraftState state = tzo::AircraftState::InSimulator)
    {
        tzo::AircraftRecord a = aircraft("SWR", "A320", halfSpanMetres, tzo::AircraftCategory::Large, callsign);
        const tzo::ParkPos& stand = *gf_standById(standId);
        a.standId = standId;
        a.stand = {stand.latitude, stand.longitude, stand.heading};
        a.state = state;
        return a;
    }
};

} // namespace

TEST_F(StandFit, theTestedHalfHourReachesBackOverMidnightAndTheWeek)
{
    stands.stand("SUN", 0, 0).option("SWR", "A320", 7, "46");
    stands.stand("MON", 0, 100).option("SWR", "A320", 1, "46");
    stands.stand("TUE", 0, 200).option("SWR", "A320", 2, "1");
    stands.install();
    const auto entries = search({1, 1}, 3); // Monday 00:30, 1.5 hours back: Sunday 23:00
    EXPECT_EQ(standNames(entries), std::vector<std::string>{"SUN"});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].offset, 3u);
    EXPECT_EQ(entries[0].airline, "SWR");
    EXPECT_EQ(entries[0].type, "A320");

    // Tuesday half-hours 5 back to 1 reach TUE's option at 1, while MON's Monday option does not
    // match the day.
    EXPECT_EQ(standNames(search({2, 5}, 4)), std::vector<std::string>{"TUE"});
    // Stands found by a search are taken, so they are freed before the next search.
    for (auto& s : parkPositions)
        s.taken = false;
    // With WEEK on the day is ignored, so half-hour 46 on Thursday finds both options at 46 and
    // not TUE's at 1.
    WEEK.setValue(true);
    EXPECT_EQ(standNames(search({4, 46})), (std::vector<std::string>{"SUN", "MON"})) << "any day";
}

TEST_F(StandFit, helipadsBlockedStandsAndWideNeighboursGiveNothing)
{
    // A320 wingspan is set so that its 17.9 m plus a neighbour's radius can be compared with the
    // 40 m between N1 and N2.
    g_wingspans["A320"] = tzo::gf_metresToNm(17.9);
    stands.stand("H1", 0, 0, 10).heli().option("REGA", "EC35", 1, "10");
    stands.stand("B1", 0, 100).adjacentBlocked().option("SWR", "A320", 1, "10");
    stands.stand("N1", 0, 200).adjacent({4}).option("SWR", "A320", 1, "10");
    stands.stand("N2", 0, 240);
    stands.install();
    // Stand id 4 is N2, N1's listed neighbour.
    staticAircraft.push_back(parked(4, 25.0)); // 17.9 + 25 > 40 m
    HELICOPTERS.setValue(false);
    // H1 fails while helicopters are off, B1 has its neighbour blocked, and N1's neighbour is too
    // wide.
    EXPECT_TRUE(search({1, 10}).empty());

    HELICOPTERS.setValue(true);
    staticAircraft.back().radius = tzo::gf_metresToNm(20.0); // 37.9 m < 40 m
    EXPECT_EQ(standNames(search({1, 10})), (std::vector<std::string>{"H1", "N1"}));

    // H1 and N1 were taken by the previous search.
    for (auto& s : parkPositions)
        s.taken = false;
    staticAircraft.back().radius = tzo::gf_metresToNm(25.0);
    // Back to the too-wide 25 m, but still CreateRequested, so the neighbour is skipped.
    staticAircraft.back().state = tzo::AircraftState::CreateRequested;
    EXPECT_EQ(standNames(search({1, 10})), (std::vector<std::string>{"H1", "N1"}))
        << "a neighbour not yet in the simulator does not count";
}

TEST_F(StandFit, chosenOptionsAreWithdrawnForThisPlanOnly)
{
    stands.stand("R").option("SWR", "A320", 1, "10").registration("HB-JLT");
    stands.stand("X", 0, 100).option("SWR", "A320", 1, "10").callsigns("SWR12", "SWR13");
    stands.stand("U", 0, 200).option("SWR", "A320", 1, "10").callsigns("SWR20");
    stands.stand("P", 0, 300).option("SWR", "A320", 1, "10").callsigns("SWR31", "SWR30");
    stands.stand("D", 0, 400).option("SWR", "A320", 1, "10").callsigns("SWR40");
    stands.stand("OK", 0, 500).option("SWR", "A320", 1, "10").callsigns("SWR50").registration("HB-JLU");
    stands.install();
    tzo::StandFitEntry chosen;
    chosen.registration = "HB-JLT";
    // Each stand except OK has one source of withdrawal: R the chosen registration, X the
    // exclusion SWR13, U the exclusion entry "SWR20_", P the plan's second callsign SWR30, and D
    // the duplicate SWR40.
    fitCallsignExclusions = {"SWR13", "SWR20_"};
    tzo::ParkingPlanEntry planned;
    planned.secondCallsign = "SWR30";
    staticParkingPlan.push_back(planned);
    tzo::ParkingPlanEntry unrelated; // empty callsigns and registration withdraw nothing
    staticParkingPlan.push_back(unrelated);
    duplicateCallsigns = {"SWR40"};

    EXPECT_EQ(standNames(search({1, 10}, 0, false, {chosen})), std::vector<std::string>{"OK"});
    for (const char* name : {"R", "X", "U", "P", "D"}) {
        const auto it = std::find_if(parkPositions.begin(), parkPositions.end(),
                                     [&](const tzo::ParkPos& s) { return s.name == name; });
        ASSERT_EQ(it->options.size(), 1u) << name << ": the option stays in its stand";
        // A withdrawn option stays in its stand with number 0, and its stand is not taken.
        EXPECT_EQ(it->options[0].number, 0u) << name;
        EXPECT_FALSE(it->taken) << name;
    }
    // OK was taken by the first search and the rest are withdrawn, so nothing is left.
    EXPECT_TRUE(search({1, 10}).empty()) << "withdrawn options are skipped by the next search";
}

TEST_F(StandFit, continuesFlagFollowsTheCouplesNextHalfHour)
{
    stands.stand("ONE").option("SWR", "A320", 3, "20").callsigns("SWR1");
    stands.stand("STAY", 0, 100).option("SWR", "A320", 3, "20,21").callsigns("SWR2", "SWR3");
    stands.stand("GO", 0, 200).option("SWR", "A320", 3, "20").callsigns("SWR4", "SWR5");
    stands.stand("NIGHT", 0, 300).option("SWR", "A320", 3, "47").callsigns("SWR6", "SWR7");
    // Option added to NIGHT: SWR on Thursday at half-hour 0, right after Wednesday 47.
    stands.option("SWR", "A320", 4, "0");
    stands.stand("LATE", 0, 400).option("SWR", "A320", 3, "47").callsigns("SWR8", "SWR9");
    // LATE's next half-hour belongs to EDW, not SWR, which gives LATE's 0 for 47.
    stands.option("EDW", "A320", 4, "0");
    stands.install();
    auto continues = [](const std::vector<tzo::StandFitEntry>& entries) {
        std::vector<int> flags;
        for (const auto& e : entries)
            flags.push_back(e.continues);
        return flags;
    };
    // ONE, with a single callsign, is 1; STAY's couple also has half-hour 21, so 1; GO's couple
    // has only 20, so 0.
    EXPECT_EQ(continues(search({3, 20})), (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(continues(search({3, 47})), (std::vector<int>{1, 0}));
}

TEST_F(StandFit, foundStandsAreTakenAndTheirNeighboursBlocked)
{
    stands.stand("A", 0, 0, 30).option("SWR", "A320", 1, "10");
    stands.stand("B", 0, 40, 30).option("SWR", "A320", 1, "10");
    stands.stand("C", 0, 300).option("SWR", "A320", 1, "10", true);
    stands.stand("D", 0, 600).keptFree().option("SWR", "A320", 1, "10");
    // install(true) also works out neighbours; A and B are 40 apart with size 30, and the check
    // below confirms B as A's neighbour.
    stands.install(true);
    ASSERT_EQ(parkPositions[0].adjacent, std::vector<std::uint32_t>{2});
    EXPECT_EQ(standNames(search({1, 10})), std::vector<std::string>{"A"});
    EXPECT_TRUE(parkPositions[0].taken);
    // Taking A blocks its neighbour B without taking it.
    EXPECT_TRUE(parkPositions[1].adjacentBlocked);
    EXPECT_FALSE(parkPositions[1].taken);
    // C's option, marked by its last argument, is found only in the soft pass; D is kept free in
    // both passes.
    EXPECT_EQ(standNames(search({1, 10}, 0, true)), std::vector<std::string>{"C"}) << "the soft pass";
    // A is taken, B blocked, C taken by the soft pass, and D kept free, so nothing remains.
    EXPECT_TRUE(search({1, 10}).empty());
}

TEST_F(StandFit, randomChoiceKeepsTheOptionOfTheAircraftAlreadyParked)
{
    stands.stand("A");
    for (int i = 0; i < 6; ++i)
        stands.option("SWR", "A320", 1, "10").callsigns("SWR" + std::to_string(i));
    stands.install();
    RANDOM.setValue(true);
    // A static already parked as SWR4* on stand A makes the random pick keep SWR4 in each of the
    // 20 searches.
    staticAircraft.push_back(parked(1, 17, "SWR4*"));
    for (int i = 0; i < 20; ++i) {
        parkPositions[0].taken = false;
        const auto entries = search({1, 10});
        ASSERT_EQ(entries.size(), 1u);
        ASSERT_EQ(entries[0].callsign, "SWR4");
    }
    staticAircraft.clear();
    // Without it, 100 random searches over six options give more than one callsign.
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        parkPositions[0].taken = false;
        seen.insert(search({1, 10}).at(0).callsign);
    }
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(StandFit, testRangeSearchesDownToTheDayStart)
{
    // The option holds only half-hours 4 and 40 of day 1.
    const auto o = standtest::option("SWR", "A320", 1, tzo::gf_halfHourBit(4) | tzo::gf_halfHourBit(40));
    const struct {
        std::int32_t start, offset;
        bool found;
        std::int32_t remainder;
    } cases[] = {
        {3, 5, false, 2}, {4, 0, true, -1}, {6, 2, true, -1}, {7, 2, false, -1},
        {2, 0, false, -1}, {0, 47, false, 46}, {47, 7, true, -1}, {1, 1, false, -1},
    };
    for (const auto& c : cases) {
        // Seeded with 99 to show that every call writes the remainder.
        std::int32_t remainder = 99;
        EXPECT_EQ(testRange(o, c.start, c.offset, remainder), c.found) << c.start << "/" << c.offset;
        EXPECT_EQ(remainder, c.remainder) << c.start << "/" << c.offset;
    }
    std::int32_t remainder = 0;
    // Half-hours outside 0..47 return false and set the remainder to -1; only the start of 48 is
    // expected in the log, once.
    EXPECT_FALSE(testRange(o, 48, 2, remainder));
    EXPECT_FALSE(testRange(o, -1, 2, remainder));
    EXPECT_EQ(remainder, -1);
    EXPECT_EQ(testsupport::countLinesWith(dir / "Log.txt",
                                          "===> a half hour outside 0 to 47 in a stand's hours, start: 48, offset: 2"),
              1);
}

TEST_F(StandFit, fittingOptionLooksIntoThePreviousDay)
{
    stands.stand("A").option("SWR", "A320", 7, "45").option("EDW", "A320", 1, "1");
    // Added to stand A: SWR on Monday at half-hours 3 and 0, the second withdrawn.
    stands.option("SWR", "A320", 1, "3").option("SWR", "A320", 1, "0").withdrawn();
    stands.stand("B", 0, 100).option("SWR", "A320", 7, "45");
    stands.install();
    const auto swr = aircraft("SWR", "A320", 17);
    realFitOffset = 5;
    softFitOffset = -1;
    // With an offset of 5, Monday half-hour 2 reaches back over 1, 0, 47, 46 to Sunday 45.
    EXPECT_TRUE(lf_hasFittingOption({1, 2}, 1, swr)) << "Sunday 45 lies in the window before Monday 2";
    EXPECT_TRUE(lf_hasFittingOption({1, 2}, 2, swr)) << "even with no option of its kind today";
    // Monday 10..5 misses 3, and 0 is withdrawn.
    EXPECT_FALSE(lf_hasFittingOption({1, 10}, 1, swr)) << "Monday 5..10 only";
    EXPECT_TRUE(lf_hasFittingOption({1, 4}, 1, swr)) << "Monday 3";
    realFitOffset = 1;
    // Monday 2..1 finds only EDW's option at 1, so SWR has none.
    EXPECT_FALSE(lf_hasFittingOption({1, 2}, 1, swr));
    softFitOffset = 5;
    EXPECT_TRUE(lf_hasFittingOption({1, 2}, 1, swr)) << "the larger of the two offsets";
    EXPECT_FALSE(lf_hasFittingOption({1, 2}, 3, swr)) << "no such stand";
    EXPECT_FALSE(lf_hasFittingOption({1, 2}, 1, aircraft("SWR", "A321", 17)));
}

TEST_F(StandFit, countOfStaticShownAndTheirMeanParkingTime)
{
    stands.stand("A");
    stands.install();
    // Monday half-hour 3; from Sunday 46 that is 46, 47, 0, 1, 2, five half-hours.
    nowDayHour.store(DayHour{1, 3}.toU64());
    EXPECT_EQ(gf_countStaticShown(true), 0);
    EXPECT_EQ(staticParkedMeanHours.load(), 0.0f);

    auto a = parked(1, 17);
    a.parkedSince = {7, 46}; // 5 half-hours over the week's end
    staticAircraft.push_back(a);
    a.parkedSince = {1, 0};
    a.state = tzo::AircraftState::BeingRemoved;
    staticAircraft.push_back(a);
    a.state = tzo::AircraftState::CreateRequested;
    staticAircraft.push_back(a);
    // InSimulator and BeingRemoved are counted; CreateRequested is not.
    EXPECT_EQ(gf_countStaticShown(true), 2);
    // 5 plus 3 half-hours is 8; divided over two aircraft that is 2 hours, and 0.5 is added,
    // giving 2.5.
    EXPECT_EQ(staticParkedMeanHours.load(), 8.0f / 4.0f + 0.5f);

    WEEK.setValue(true);
    staticAircraft.pop_back();
    staticAircraft.pop_back();
    EXPECT_EQ(gf_countStaticShown(true), 1);
    // 2.5 is the value left from the earlier call.
    EXPECT_EQ(staticParkedMeanHours.load(), 2.5f) << "not worked out while WEEK is on";
    WEEK.setValue(false);
    EXPECT_EQ(gf_countStaticShown(false), 1);
    // The false argument leaves the mean unchanged as well.
    EXPECT_EQ(staticParkedMeanHours.load(), 2.5f);
    EXPECT_EQ(gf_countStaticShown(true), 1);
    // Recomputed for the single aircraft: 5 half-hours is 2.5 hours, plus 0.5 gives 3.0.
    EXPECT_EQ(staticParkedMeanHours.load(), 5.0f / 2.0f + 0.5f);
}
