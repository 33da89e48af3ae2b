// The BGL airport reader on images built from the documented layout, both
// airport forms, and on every kind of damage a file from outside can carry.

#include "airports/airport_scan.hpp"
#include "airports/bgl_reader.hpp"
#include "airports/bgl_records.hpp"
#include "bgl_builder.hpp"
#include "platform/outside_file.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <filesystem>

namespace {

using bgltest::Image;
using bgltest::Parking;
using bgltest::Helipad;

struct BglReaderTest : ::testing::Test {
    // Draining the scan log before and after each test keeps one test's lines out of the next
    // test's checks; gf_takeAirportScanLog hands back the lines gathered so far and clears them,
    // which readDamaged relies on.
    BglReaderTest() { gf_takeAirportScanLog(); }
    ~BglReaderTest() override { gf_takeAirportScanLog(); }

    // Runs the reader over an in-memory image under the fixed name x.bgl, which the expected log
    // lines and bglPath quote, and copies each airport that the sink's end callback hands over by
    // reference. The callback passed as third argument answers "unknown" for any string.
    static std::vector<tzo::BglAirport> read(const std::vector<std::uint8_t>& bytes)
    {
        std::vector<tzo::BglAirport> out;
        tzo::BglAirportSink sink;
        sink.end = [&](tzo::BglAirport& a) { out.push_back(a); };
        tzo::lf_readBglAirports(bytes, "x.bgl", [](const std::string&) { return std::string("unknown"); }, sink);
        return out;
    }
    // Reads damaged bytes: the reading ends quietly where they stop making
    // sense, with at most one scan-log line about it.
    static std::vector<tzo::BglAirport> readDamaged(const std::vector<std::uint8_t>& bytes)
    {
        gf_takeAirportScanLog();
        auto out = read(bytes);
        // Damage may stop the reading, but it may never add more than one scan-log line.
        EXPECT_LE(gf_takeAirportScanLog().size(), 1u);
        return out;
    }
    static bool logHas(const std::vector<std::string>& log, const std::string& text)
    {
        for (const auto& l : log)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    static std::vector<std::string> names(const tzo::BglAirport& a)
    {
        std::vector<std::string> n;
        for (const auto& s : a.airport.stands)
            n.push_back(s.name);
        return n;
    }
};

TEST_F(BglReaderTest, bothFormsGiveAirportAndStands)
{
    // The same airport is built in both record forms the builder offers, and both must decode to
    // identical results.
    for (const bool v5 : {false, true}) {
        SCOPED_TRACE(v5);
        Image image;
        bgltest::Airport a;
        a.p3dV5 = v5;
        // -3350 mm is -10.99 feet, which the reader rounds to the -11 checked below.
        a.altitudeMm = -3350;
        a.helipads = {Helipad{52.31, 4.77, 20.0f, 0.0f}};
        a.parking = {Parking{10, 12, 1, 20.0f, 90.0f, 52.30, 4.76, 2}, Parking{13, 4, 5, 30.0f, 0.0f, -33.9, 151.2, 0},
                     Parking{0, 7, 8, 15.5f, 180.0f, 52.29, 4.75, 1}};
        image.airports = {a};
        const auto bytes = image.build();
        EXPECT_TRUE(tzo::lf_bglHasAirportSection(bytes));
        const auto airports = read(bytes);
        ASSERT_EQ(airports.size(), 1u);
        const auto& ap = airports[0].airport;
        EXPECT_EQ(ap.code, "EHAM");
        EXPECT_EQ(ap.airportName, "Schiphol");
        EXPECT_EQ(ap.altitude, -11);
        EXPECT_EQ(ap.bglPath, "x.bgl");
        EXPECT_EQ(airports[0].helipadCount, 1);
        // Helipads come before the parking spots. The parking names show the first Parking field
        // choosing the prefix (10 gives g, 13 gives B, 0 gives none) and the second field giving
        // the number.
        ASSERT_EQ(names(airports[0]), (std::vector<std::string>{"helipad1", "g12", "B4", "7"}));
        const auto& heli = ap.stands[0];
        EXPECT_TRUE(heli.heli);
        // A helipad 20 m wide gets a radius of 10 m, half its width, stored in nautical miles.
        EXPECT_NEAR(heli.radius, tzo::gf_metresToNm(10.0), 1e-9);
        // A heading of 0 is stored as 2π, here for the helipad and below for B4, while 90 degrees
        // becomes π/2 for g12.
        EXPECT_DOUBLE_EQ(heli.heading, 6.283185307179586);
        const auto& g12 = ap.stands[1];
        EXPECT_NEAR(g12.latitude, 52.30, 1e-6);
        EXPECT_NEAR(g12.longitude, 4.76, 1e-6);
        EXPECT_NEAR(g12.heading, M_PI / 2, 1e-9);
        EXPECT_NEAR(g12.radius, tzo::gf_metresToNm(20.0), 1e-9);
        EXPECT_TRUE(g12.ramp);
        EXPECT_FALSE(g12.cargo);
        const auto& b4 = ap.stands[2];
        // Parking type 5 marks a cargo stand and type 1 a ramp, as g12 above shows.
        EXPECT_TRUE(b4.cargo);
        EXPECT_NEAR(b4.latitude, -33.9, 1e-6);
        EXPECT_DOUBLE_EQ(b4.heading, 6.283185307179586);
        EXPECT_FALSE(ap.stands[3].ramp); // type 8 is a gate
    }
}

TEST_F(BglReaderTest, headerAndSectionVariantsThatAreNotRead)
{
    Image h52;
    h52.headerSize = 52;
    h52.airports = {bgltest::Airport{}};
    h52.airports[0].parking = {Parking{}};
    const auto b52 = h52.build();
    // A 52-byte header still counts as holding an airport section, but its airports are not read.
    EXPECT_TRUE(tzo::lf_bglHasAirportSection(b52));
    EXPECT_TRUE(read(b52).empty());

    Image wide = h52;
    wide.headerSize = 56;
    wide.sectionFlags = 0x10000;
    // A 56-byte header with these section flags reads no airports either.
    EXPECT_TRUE(read(wide.build()).empty());

    Image other = wide;
    other.sectionFlags = 0;
    // With the flags cleared, section type 5 makes lf_bglHasAirportSection false.
    other.sectionType = 5;
    EXPECT_FALSE(tzo::lf_bglHasAirportSection(other.build()));
}

TEST_F(BglReaderTest, onlyFourCharacterIdentifiersWithoutBlankAreTaken)
{
    const struct {
        const char* ident;
        bool taken;
    } cases[] = {{"EHAM", true}, {"K2O5", true}, {"EHA", false}, {"EHAMX", false}, {"EH A", false}, {"EHA ", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ident);
        Image image;
        image.airports = {bgltest::Airport{}};
        image.airports[0].ident = c.ident;
        image.airports[0].parking = {Parking{}};
        const auto airports = read(image.build());
        EXPECT_EQ(airports.size(), c.taken ? 1u : 0u);
        if (c.taken && !airports.empty()) {
            EXPECT_EQ(airports[0].airport.code, c.ident);
        }
    }
    bool usable = true;
    // A coded value the decoder cannot map gives an empty string and clears usable.
    EXPECT_EQ(tzo::lf_decodeIdentifierOrRegionCode(37u << 5, usable), "");
    EXPECT_FALSE(usable);
}

TEST_F(BglReaderTest, repeatedAndLongNames)
{
    const struct {
        std::vector<std::string> names;
        std::string expected;
    } cases[] = {{{"Alpha", "Beta"}, ""}, {{"Alpha", "Beta", "Gamma"}, "Gamma"}, {{"Alpha", "Alpha"}, "Alpha"},
                 {{std::string(60, 'N')}, std::string(45, 'N')}, {{"Z\xfcrich\x01"}, "Z\xc3\xbcrich"}};
    for (const auto& c : cases) {
        Image image;
        image.airports = {bgltest::Airport{}};
        image.airports[0].names = c.names;
        image.airports[0].parking = {Parking{}};
        const auto airports = read(image.build());
        ASSERT_EQ(airports.size(), 1u);
        EXPECT_EQ(airports[0].airport.airportName, c.expected);
    }
}

TEST_F(BglReaderTest, parkingSpotsOutsideTheRulesAreSkipped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Radius 1.0 and 200.0 are refused with a line, while 1.5 and 199.9 are kept, and a NaN radius
    // is refused. Types 0 and 12 are dropped without a line. Latitude 0.0005 with longitude 0.01
    // is refused with the position printed to six decimals, while -0.0005 passes. A NaN heading
    // still keeps the stand.
    const struct {
        Parking p;
        bool taken;
        const char* message;
    } cases[] = {
        {Parking{10, 1, 1, 1.0f}, false, "skipped position with radius 1.0 meters, in x.bgl"},
        {Parking{10, 1, 1, 1.5f}, true, nullptr},
        {Parking{10, 1, 1, 199.9f}, true, nullptr},
        {Parking{10, 1, 1, 200.0f}, false, "skipped position with radius 200.0 meters"},
        {Parking{10, 1, 1, nan}, false, "skipped position with radius"},
        {Parking{10, 1, 0}, false, nullptr},
        {Parking{10, 1, 12}, false, nullptr},
        {Parking{10, 1, 1, 20.0f, 90.0f, 0.0005, 0.01}, false, "lat/lon: 0.000500,0.010000, incorrect (skipped) "},
        {Parking{10, 1, 1, 20.0f, 90.0f, -0.0005, 0.01}, true, nullptr},
        {Parking{10, 1, 1, 20.0f, nan}, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.p.radius);
        // Each case starts from an empty scan log, so its one expected line, or the absence of
        // any, is checked on its own.
        gf_takeAirportScanLog();
        Image image;
        image.airports = {bgltest::Airport{}};
        image.airports[0].parking = {c.p};
        const auto airports = read(image.build());
        ASSERT_EQ(airports.size(), 1u);
        EXPECT_EQ(airports[0].airport.stands.size(), c.taken ? 1u : 0u);
        const auto log = gf_takeAirportScanLog();
        if (c.message) {
            EXPECT_TRUE(logHas(log, c.message)) << (log.empty() ? "" : log[0]);
        } else {
            EXPECT_TRUE(log.empty());
        }
        // Whatever heading went in, NaN included, every stand kept must hold a finite heading.
        for (const auto& s : airports[0].airport.stands)
            EXPECT_TRUE(std::isfinite(s.heading));
    }
}

TEST_F(BglReaderTest, eightEqualNamesGetLettersByShrinkingRadius)
{
    Image image;
    image.airports = {bgltest::Airport{}};
    for (int i = 1; i <= 8; ++i)
        image.airports[0].parking.push_back(Parking{10, 1, 1, 10.0f * i, 90.0f, 52.3 + i * 0.001, 4.76});
    const auto airports = read(image.build());
    ASSERT_EQ(airports.size(), 1u);
    const auto& stands = airports[0].airport.stands;
    // Only seven survive, and by the expected list they run from radius 10 to 70, so the 80 m spot
    // is not among them. The largest kept radius takes the bare name and each smaller one takes
    // the next letter, down to f for the smallest.
    ASSERT_EQ(stands.size(), 7u);
    const char* expected[] = {"g1f", "g1e", "g1d", "g1c", "g1b", "g1a", "g1"}; // radius 10 .. 70
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(stands[i].name, expected[i]);
        // None of the lettered names carries nameMark.
        EXPECT_FALSE(stands[i].nameMark);
    }
    EXPECT_TRUE(logHas(gf_takeAirportScanLog(), "===> ===> Warning more then 6 the same ids g1, in x.bgl"));
}

TEST_F(BglReaderTest, doubleHelipadsAndHelipadsAfterTheParkingList)
{
    Image image;
    image.airports = {bgltest::Airport{}};
    // The second helipad repeats the first position and is skipped with a line. The one at 52.32
    // is kept, and the one placed after the parking list is not read at all, which leaves two
    // helipads before g1.
    image.airports[0].helipads = {Helipad{52.31, 4.77}, Helipad{52.31, 4.77}, Helipad{52.32, 4.78}};
    image.airports[0].parking = {Parking{}};
    image.airports[0].helipadsAfter = {Helipad{52.33, 4.79}};
    const auto airports = read(image.build());
    ASSERT_EQ(airports.size(), 1u);
    EXPECT_EQ(names(airports[0]), (std::vector<std::string>{"helipad1", "helipad2", "g1"}));
    EXPECT_EQ(airports[0].helipadCount, 2);
    EXPECT_TRUE(logHas(gf_takeAirportScanLog(), "double helipad Schiphol (skipped) 52.310000,4.770000"));
}

TEST_F(BglReaderTest, altitudesOutsideTheBandBecomeZero)
{
    // -3350 mm is -11 ft and 3048000 mm is exactly 10000 ft; 4000000 mm above the accepted band
    // and -7000 mm below it both give 0.
    EXPECT_EQ(tzo::lf_bglAltitudeFeet(-3350), -11);
    EXPECT_EQ(tzo::lf_bglAltitudeFeet(4000000), 0);
    EXPECT_EQ(tzo::lf_bglAltitudeFeet(-7000), 0);
    EXPECT_EQ(tzo::lf_bglAltitudeFeet(3048000), 10000);
}

// Damage: nothing may be read past the end (the asan preset proves it), and
// airports handed over before the damage stay handed over.

Image twoAirports()
{
    // Two airports with one helipad and two spots each. The second is EDDF in the other record
    // form, so damage aimed at it is reached only after a whole first airport has been read.
    Image image;
    bgltest::Airport a;
    a.helipads = {Helipad{}};
    a.parking = {Parking{10, 1}, Parking{10, 2}};
    bgltest::Airport b = a;
    b.ident = "EDDF";
    b.p3dV5 = true;
    image.airports = {a, b};
    return image;
}

// A file cut anywhere past its first 15 words says so in one scan-log line,
// unless only the data of the sections after the airports is missing: with
// both airports in one subsection, each in a subsection of its own, or each
// in a section of its own.
TEST_F(BglReaderTest, everyTruncationEndsCleanlyKeepingEarlierAirports)
{
    struct Layout {
        const char* name;
        bool subsectionPerAirport;
        bool sectionPerAirport;
    };
    // Each layout moves where the section and subsection boundaries fall, and the outcome must be
    // the same for all three.
    for (const Layout layout : {Layout{"one subsection", false, false}, Layout{"two subsections", true, false},
                                Layout{"two sections", false, true}}) {
        SCOPED_TRACE(layout.name);
        Image image = twoAirports();
        image.subsectionPerAirport = layout.subsectionPerAirport;
        image.sectionPerAirport = layout.sectionPerAirport;
        const auto bytes = image.build();
        const std::size_t secondStart = image.airportOffsets[1];
        // Every prefix length from 0 to one byte short of the file is tried; 15 words are the 60
        // bytes below which no line is logged.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            // The result is ignored: the call is there only to run the section check on every cut
            // length.
            tzo::lf_bglHasAirportSection(cut);
            const auto airports = read(cut);
            const auto log = gf_takeAirportScanLog();
            EXPECT_EQ(log.size(), n >= 60 && n < image.airportDataEnd ? 1u : 0u) << n;
            // Once the cut passes the second airport's start, the first airport stays read, and
            // the second is added only when its data is whole.
            if (n > secondStart) {
                EXPECT_EQ(airports.size(), 1u + (n >= image.airportDataEnd)) << n;
            }
        }
        // The uncut image reads both airports with no log line.
        const auto airports = read(bytes);
        ASSERT_EQ(airports.size(), 2u);
        EXPECT_EQ(airports[1].airport.code, "EDDF");
        EXPECT_TRUE(gf_takeAirportScanLog().empty());
    }
}

// A compiled file goes on after the last airport record with the data of
// other sections, which is no record: no fault, no scan-log line.
TEST_F(BglReaderTest, otherSectionsDataAfterTheAirportsIsNoFault)
{
    const std::vector<std::vector<std::uint8_t>> tails = {
        {0xAB, 0xCD, 0xEF},                               // shorter than a record header
        {0x99, 0x00, 0x00, 0x10, 0x00, 0x00, 0, 0},       // a size past the end
        {0x99, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0},       // a negative size
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},             // zero padding
    };
    // Each tail follows the airport data, in one section or one section per airport; both airports
    // must still come out, and the scan log must stay empty.
    for (const auto& tail : tails) {
        SCOPED_TRACE(tail.size());
        for (const bool perAirport : {false, true}) {
            Image image = twoAirports();
            image.otherSectionData = tail;
            image.sectionPerAirport = perAirport;
            const auto airports = read(image.build());
            ASSERT_EQ(airports.size(), 2u);
            EXPECT_EQ(airports[1].airport.code, "EDDF");
            EXPECT_EQ(gf_takeAirportScanLog(), std::vector<std::string>{});
        }
    }
}

// Every section's walk runs on to the end of the file, over the records of
// the sections after it: each airport is still read once.
TEST_F(BglReaderTest, eachAirportOnceWhateverTheSections)
{
    struct Case {
        std::uint32_t sections;
        bool perAirport;
    };
    // A second read from a later section's walk would show here as a third airport or as the wrong
    // order.
    for (const Case c : {Case{2, true}, Case{2, false}, Case{5, false}}) {
        SCOPED_TRACE(testing::Message() << c.sections << c.perAirport);
        Image image = twoAirports();
        image.sectionCount = c.sections;
        image.sectionPerAirport = c.perAirport;
        const auto airports = read(image.build());
        ASSERT_EQ(airports.size(), 2u);
        EXPECT_EQ(airports[0].airport.code, "EHAM");
        EXPECT_EQ(airports[1].airport.code, "EDDF");
        EXPECT_TRUE(gf_takeAirportScanLog().empty());
    }
}

TEST_F(BglReaderTest, damagedSizesAndCountsNeverReadPastTheEnd)
{
    // Zero, small odd values, all ones, the sign bit alone, the largest positive value and
    // 0xFFFFFFFC are each written as a size or count. None may lead to a read past the end or lose
    // the first airport.
    const std::uint32_t sizes[] = {0, 1, 3, 5, 7, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFC};
    for (const std::uint32_t size : sizes) {
        SCOPED_TRACE(size);
        for (int field = 0; field < 4; ++field) {
            Image image = twoAirports();
            auto bytes = image.build();
            // The value goes two bytes past each of these offsets: the second airport's record,
            // its parking list, its name, and 60 bytes into its record. The first airport is
            // therefore whole in every case.
            const std::size_t at[] = {image.airportOffsets[1], image.parkingListOffsets[1], image.nameOffsets[1],
                                      image.airportOffsets[1] + 60};
            Image::put32(bytes, at[field] + 2, size);
            const auto airports = readDamaged(bytes);
            // The first airport, read before the damage, is handed over in every case.
            EXPECT_GE(airports.size(), 1u);
        }
    }
}

TEST_F(BglReaderTest, parkingCountBeyondTheListReadsOnlyItsItems)
{
    for (const bool v5 : {false, true}) {
        Image image;
        image.airports = {bgltest::Airport{}};
        image.airports[0].p3dV5 = v5;
        image.airports[0].parking = {Parking{10, 1}, Parking{10, 2}};
        image.airports[0].helipadsAfter = {Helipad{}, Helipad{}};
        auto bytes = image.build();
        // The 16-bit word six bytes into the parking list, its count, is raised to 65535. The
        // reader must stop at the list's end instead of taking the helipads behind it as parking
        // spots.
        Image::put16(bytes, image.parkingListOffsets[0] + 6, 65535);
        const auto airports = read(bytes);
        ASSERT_EQ(airports.size(), 1u);
        EXPECT_EQ(names(airports[0]), (std::vector<std::string>{"g1", "g2"}));
    }
}

TEST_F(BglReaderTest, sectionCountNearTheWrapIsRefused)
{
    Image image = twoAirports();
    auto bytes = image.build();
    // 20 × 214748365 = 4294967300, which is 4 past 2^32, and 0xCCCCCCCD also gives 4 in 32 bits.
    // Every value must be refused by the section check, and the reading must leave at most one log
    // line.
    for (const std::uint32_t n : {0xCCCCCCCDu, 0xFFFFFFFFu, 214748365u}) {
        Image::put32(bytes, 20, n); // 20 x n wraps to a small number in 32 bits
        EXPECT_FALSE(tzo::lf_bglHasAirportSection(bytes));
        readDamaged(bytes);
    }
}

TEST_F(BglReaderTest, helipadWithNanWidthIsSkipped)
{
    Image image;
    image.airports = {bgltest::Airport{}};
    // A NaN width drops the helipad, leaving only g1.
    image.airports[0].helipads = {Helipad{52.3, 4.7, std::numeric_limits<float>::quiet_NaN()}};
    image.airports[0].parking = {Parking{}};
    const auto airports = read(image.build());
    ASSERT_EQ(airports.size(), 1u);
    EXPECT_EQ(names(airports[0]), (std::vector<std::string>{"g1"}));
}

// One buffer read file after file: larger, smaller, empty and missing files
// each give exactly their own bytes.
TEST(BglFileBytes, givesEachFileItsOwnBytes)
{
    testsupport::TempDir dir;
    // One BglFileBytes object is reused across all files, so stale bytes left by a larger earlier
    // file would show in a later comparison.
    tzo::BglFileBytes file;
    for (const std::size_t size : {std::size_t{100}, std::size_t{5000}, std::size_t{7}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>('a' + (i + size) % 26);
        const auto path = dir / ("f" + std::to_string(size));
        testsupport::writeFile(path, bytes);
        ASSERT_TRUE(file.read(path));
        EXPECT_EQ(std::string(file.bytes().begin(), file.bytes().end()), bytes);
    }
    // A missing file returns false and leaves no bytes from the file read before it.
    EXPECT_FALSE(file.read(dir / "missing"));
    EXPECT_TRUE(file.bytes().empty());

    // Written to while read (a copy under way): read again whole, or refused
    // with a line when it changed again; each into storage of its own size.
    static std::atomic<int> growths{0};
    // The hook gets the path being read and appends 70000 bytes while growths, counting down, is
    // still positive. growths is static so that the lambda can use it without a capture.
    platform::setOutsideReadHookForTests([](const std::filesystem::path& path) {
        if (growths.fetch_sub(1) > 0)
            std::ofstream(path, std::ios::app) << std::string(70000, 'g');
    });
    const auto path = dir / "growing.bgl";
    // With one growth the file changes once and the repeated read returns the grown file. With two
    // growths it changes again, so the read fails with one log line and no bytes.
    for (const int times : {1, 2}) {
        tzo::BglFileBytes growing;
        testsupport::writeFile(path, "bytes");
        gf_takeAirportScanLog();
        growths = times;
        EXPECT_EQ(growing.read(path), times == 1) << times;
        const auto bytes = growing.bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), times == 1 ? "bytes" + std::string(70000, 'g') : "");
        EXPECT_EQ(gf_takeAirportScanLog(), times == 1 ? std::vector<std::string>{}
                                                      : std::vector<std::string>{path.string() +
                                                                                 " changed while it was read, twice: not read"});
    }
    // Clearing the hook leaves reads in later tests untouched.
    platform::setOutsideReadHookForTests(nullptr);
}

TEST(BglReader, refusesEveryReadPastTheEnd)
{
    const std::uint8_t data[] = {1, 0, 0, 0, 2, 0};
    tzo::BglReader in(data);
    EXPECT_EQ(in.readU32(), 1u);
    // The failed read does not move the position: the 16-bit read after it still gets the value at
    // offset 4.
    EXPECT_THROW(in.readU32(), tzo::BglRangeError) << "two bytes remain";
    EXPECT_EQ(in.readU16(), 2u);
    EXPECT_THROW(in.readU16(), tzo::BglRangeError);
    // Seeking to 6, the end of the data, is allowed; 7 is refused.
    EXPECT_THROW(in.seek(7), tzo::BglRangeError);
    in.seek(6);
    EXPECT_THROW(in.readF32(), tzo::BglRangeError);
    in.seek(0);
    EXPECT_THROW(in.readFixedString(7), tzo::BglRangeError);
    // An offset of all ones is refused, since adding the four bytes to it would wrap in 64 bits.
    EXPECT_THROW(in.u32At(~0ull), tzo::BglRangeError);
}

} // namespace
