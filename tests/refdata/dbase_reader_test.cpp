/*
 * Tests the reader that loads the XML dbase file into global lookup tables. These tables hold the
 * valid, heavy and cargo code sets, the similar-type and publisher groups, half-wingspans in
 * nautical miles with per-category averages, and registration records. Most tests build a file
 * with DbaseFile, usually from minimal(), read it through the RefdataTest fixture, and then check
 * the g_ tables and the log lines that logLinesWith counts. Codes are written in their stored form
 * through the scramble helpers and are expected back in plain form. A broken file or an empty
 * required section throws UserErrorException with code 60 or 61; a bad single item is logged and
 * only that item is dropped.
 */
#include "foundation/exceptions.hpp"
#include "foundation/text_file.hpp"
#include "refdata/dbase_lookups.hpp"
#include "refdata_fixture.hpp"

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

using testsupport::DbaseFile;
using testsupport::RefdataTest;
using testsupport::scrambleModelCode;
using tzo::AircraftCategory;
namespace fs = std::filesystem;

namespace {

// Metres to nautical miles, since one nautical mile is 1852 m; expected wingspans below are
// half-spans in nautical miles.
constexpr double kNm = 1.0 / 1852.0;

using Codes = std::set<std::string>;

// Every table filled: the file the lookup tests also use.
DbaseFile completeFile()
{
    // Starts from the file that fills only the required sections; the calls below add models,
    // groups and the optional sections on top of it.
    auto file = DbaseFile::minimal();
    // Each models() call adds a section holding one element with the given code list.
    file.models("aircrafts", "aircraft", {"A321", "B77W", "CL60"})
        .models("large", "lar", {"A321"})
        .models("heavy", "hvy", {"B77W"})
        .models("buzjet", "bzj", {"CL60"})
        .similar({"A321", "A320"})
        .similar({"B77W", "B744"})
        .publisher("Alpha Scenery,alpha_,ALP[0-9]+")
        .publisher("Beta Works,beta")
        .wingspan("A320", "35.8")
        .wingspan("B744", "64.4")
        .wingspan("C172", "11")
        .record("D-AIBC", "DLH", "A320", "", "0")
        .record("PH-BXA", "KLM", "B744", "", "")
        .record("N12-345", "BOX", "B744", "DLH", "1")
        .record("G-ABCD", "", "C172", "", "true");
    // Records cover the boolean spellings "0", "" and "1", "true", and an empty airline.
    return file;
}

} // namespace

TEST_F(RefdataTest, completeFileFillsEveryTable)
{
    ASSERT_TRUE(read(completeFile()));

    // Ten codes: the seven that minimal() alone gives (see tooShortStoredModelCodeIsRefused) plus
    // A321, B77W and CL60 added above.
    EXPECT_EQ(g_validModels, (Codes{"A320", "A321", "B744", "B77W", "C172", "C25A", "CL60", "E190", "EC35", "F16"}));
    EXPECT_EQ(g_heavyModels, (Codes{"B744", "B77W"}));
    EXPECT_EQ(g_cargoOperators, (Codes{"BOX"}));

    ASSERT_EQ(g_similarTypesGroups.size(), 2u);
    // Written as {"A321", "A320"}, read back in sorted order, and the groups themselves are
    // ordered by their first code.
    EXPECT_EQ(g_similarTypesGroups[0], (std::vector<std::string>{"A320", "A321"})) << "groups are sorted";
    EXPECT_EQ(g_similarTypesGroups[1], (std::vector<std::string>{"B744", "B77W"}));

    // The comma splits the text into three items; the regex-like third item is kept as plain text.
    EXPECT_EQ(g_publisherGroups[0], (std::vector<std::string>{"Alpha Scenery", "alpha_", "ALP[0-9]+"}));
    ASSERT_EQ(g_wingspans.size(), 3u);
    // 35.8 m span gives a half of 17.9 m, and 17.9 / 1852 is about 0.00967 NM.
    EXPECT_DOUBLE_EQ(g_wingspans.at("A320"), 35.8 * 0.5 * kNm);
    // The largest is B744: 32.2 m half, about 0.01739 NM, above A320 and C172.
    EXPECT_DOUBLE_EQ(g_largestHalfSpanNm, 64.4 * 0.5 * kNm);

    // Four record() calls with four distinct registrations give four records.
    ASSERT_EQ(g_dbaseRecords.size(), 4u);
    // The last field "0" reads as false.
    EXPECT_EQ(g_dbaseRecords.at("D-AIBC"), (tzo::DbaseRecord{"DLH", "A320", "", false}));
    // The third field is kept as read ("DLH"), and "1" reads as true.
    EXPECT_EQ(g_dbaseRecords.at("N12-345"), (tzo::DbaseRecord{"BOX", "B744", "DLH", true}));
    EXPECT_EQ(g_dbaseRecords.at("G-ABCD"), (tzo::DbaseRecord{"", "C172", "", true}))
        << "a record without airline keeps an empty one";

    // The count in the log line is the number of records stored.
    EXPECT_EQ(logLinesWith("4 dbase records from \"input/dbase.xml\" read"), 1);
}

// Missing, broken, or refused for its kind or size: the error says which,
// never the XML library's "Error reading from file/stream".
TEST_F(RefdataTest, missingOrBrokenFileIsUserError60)
{
    // The path that gf_readDbase reads; each case below prepares it differently.
    const fs::path file = dir / "input" / "dbase.xml";
    // make prepares the file; why is the text expected right after "not read".
    const struct {
        std::function<void()> make;
        std::string why;
    } cases[] = {
        {[] {}, " because of File was not found"},
        {[&] { testsupport::writeFile(file, "<aircrafts><aircraft types=\"x\"></aircrafts>"); }, " because of "},
        {[&] {
             // The previous case left a file here, and create_directory would fail on it.
             fs::remove(file);
             fs::create_directory(file);
         },
         ": it is not a regular file"},
        {[&] {
             fs::remove(file);
             testsupport::writeFile(file, "<aircrafts/>");
             // One byte over the limit in the message (268435456 = 2^28). Only the size check can
             // refuse it, because the content is valid XML.
             fs::resize_file(file, kMaxXmlFileBytes + 1); // sparse: no disk taken
         },
         ": it is larger than 268435456 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.make();
        try {
            // Each case must throw; reaching the next line records a failure instead of ending the
            // loop.
            gf_readDbase();
            ADD_FAILURE() << "no exception";
        }
        catch (const tzo::UserErrorException& e) {
            EXPECT_EQ(e.code(), 60);
            EXPECT_NE(std::string(e.what()).find("\"input/dbase.xml\" not read" + c.why), std::string::npos)
                << e.what();
            // The generic stream error of the XML library must not leak into the message.
            EXPECT_EQ(std::string(e.what()).find("Error reading"), std::string::npos) << e.what();
        }
    }
    // After four refused reads the tables are still empty, so a failed read fills nothing
    // partially.
    EXPECT_TRUE(g_validModels.empty()) << "nothing is filled from a broken file";
}

TEST_F(RefdataTest, missingOrEmptyRequiredSectionIsUserError61)
{
    struct Case {
        const char* section;
        const char* element;
        const char* attribute;
    };
    // Nine required sections. ICAO_airlines and cargo_operators share the element name ICAO, so
    // they are told apart only by their section.
    const Case cases[] = {
        {"aircrafts", "aircraft", "types"},     {"high_performance", "hpf", "types"},
        {"heavy", "hvy", "types"},              {"large", "lar", "types"},
        {"buzjet", "bzj", "types"},             {"rotorcraft", "rot", "types"},
        {"cargo_types", "cargo_type", "types"}, {"ICAO_airlines", "ICAO", "codes"},
        {"cargo_operators", "ICAO", "codes"},
    };
    for (const auto& c : cases) {
        // false: the section is absent; true: it exists but none of its elements yields an item.
        // Both must give error 61.
        for (const bool present : {false, true}) {
            // Globals persist between reads, so each round clears them first.
            testsupport::clearReferenceData();
            auto file = DbaseFile::minimal().without(c.section);
            if (present) {
                // Elements without the attribute, with only blanks, or of
                // another name give no item either.
                file.raw(c.section, c.element).raw(c.section, std::string(c.element) + " " + c.attribute + "=\" , \"");
                // Right attribute but wrong element name, which must be ignored.
                file.raw(c.section, std::string("other ") + c.attribute + "=\"ABC\"");
            }
            try {
                read(file);
                ADD_FAILURE() << c.section << " present=" << present << ": no exception";
            }
            catch (const tzo::UserErrorException& e) {
                EXPECT_EQ(e.code(), 61);
                const auto expected = fmt::format("In an xml file section {} {} {} is empty ", c.section,
                                                  c.element, c.attribute);
                // The whole message is compared: the code prefix "61: " and a trailing blank.
                EXPECT_EQ(std::string(e.what()), "61: " + expected) << c.section;
            }
        }
    }
}

TEST_F(RefdataTest, optionalSectionsMayBeMissing)
{
    ASSERT_TRUE(read(DbaseFile::minimal()));
    EXPECT_TRUE(g_dbaseRecords.empty());
    // With no wingspans, an unknown lookup gives 0.0 rather than an average of nothing.
    EXPECT_EQ(gf_wingspanOf("A320"), 0.0);
    EXPECT_EQ(logLinesWith("0 dbase records from"), 1);
}

TEST_F(RefdataTest, emptyListItemsAreDropped)
{
    auto file = DbaseFile::minimal();
    // ",,", a trailing comma, blanks and line ends around items.
    file.raw("aircrafts", "aircraft types=\" " + testsupport::xmlEscaped(scrambleModelCode("DH8D")) + " ,, \n\t" +
                              testsupport::xmlEscaped(scrambleModelCode("AT76")) + ",\"");
    // Only empty items, so this group has no models and is dropped.
    file.raw("similar_types", "similar types=\",,\"");
    ASSERT_TRUE(read(file));
    // Blanks, a newline and a tab around each item are trimmed before decoding.
    EXPECT_TRUE(g_validModels.contains("DH8D"));
    EXPECT_TRUE(g_validModels.contains("AT76"));
    EXPECT_FALSE(g_validModels.contains(""));
    EXPECT_TRUE(g_similarTypesGroups.empty()) << "a group without models is no group";
}

TEST_F(RefdataTest, duplicateRegistrationKeepsTheFirstRecord)
{
    auto file = DbaseFile::minimal();
    // Same registration twice with different data.
    file.record("D-AIBC", "DLH", "A320").record("D-AIBC", "KLM", "B744");
    ASSERT_TRUE(read(file));
    ASSERT_EQ(g_dbaseRecords.size(), 1u);
    // The first record's airline is kept; the second record only produces a log line.
    EXPECT_EQ(g_dbaseRecords.at("D-AIBC").airl, "DLH");
    EXPECT_EQ(logLinesWith("===> regcode D-AIBC already exists"), 1);
}

TEST_F(RefdataTest, badRecordIsSkippedAndTheRestRead)
{
    auto file = DbaseFile::minimal();
    // Registration in the stored form; the table is keyed by the plain form.
    const auto stored = gf_scrambleRegcode("OO-SNA");
    // Between two good records: an airline of five characters, an operator too long to decode, a
    // plain three-letter airline, and an operator holding ESC (&#27;).
    file.record("D-AIBC", "DLH", "A320")
        .raw("dbase", "db reg=\"" + testsupport::xmlEscaped(stored) + "\" airl=\"ABCDE\" type=\"" +
                          testsupport::xmlEscaped(scrambleModelCode("A320")) + "\"")
        .raw("dbase", "db reg=\"" + testsupport::xmlEscaped(gf_scrambleRegcode("EI-ABC")) + "\" opr=\"TOOLONGX\"")
        .raw("dbase", "db reg=\"" + testsupport::xmlEscaped(gf_scrambleRegcode("F-GKXA")) + "\" airl=\"AFR\"")
        // Its operator refused for a control byte: no record of the airline alone.
        .raw("dbase", "db reg=\"" + testsupport::xmlEscaped(gf_scrambleRegcode("G-EUPA")) +
                          "\" airl=\"BAW\" opr=\"SH&#27;T\"")
        .record("PH-BXA", "KLM", "B744");
    ASSERT_TRUE(read(file));
    // D-AIBC, F-GKXA and PH-BXA; OO-SNA, EI-ABC and G-EUPA are refused whole.
    EXPECT_EQ(g_dbaseRecords.size(), 3u);
    EXPECT_FALSE(g_dbaseRecords.contains("G-EUPA"));
    EXPECT_FALSE(g_dbaseRecords.contains("OO-SNA"));
    EXPECT_FALSE(g_dbaseRecords.contains("EI-ABC"));
    EXPECT_TRUE(g_dbaseRecords.contains("PH-BXA")) << "records after the bad ones are read";
    // The log names the record by its plain registration and quotes the stored airline.
    EXPECT_EQ(logLinesWith("===> dbase record OO-SNA skipped: decrypt airl \"ABCDE\" error"), 1);
    // An operator that fails to decode is logged with the same "decrypt airl" wording.
    EXPECT_EQ(logLinesWith("decrypt airl \"TOOLONGX\" error"), 1);

    // A stored airline of 3 characters is taken as it is, with a line.
    EXPECT_EQ(g_dbaseRecords.at("F-GKXA").airl, "AFR");
    EXPECT_EQ(logLinesWith("Unencrypted airline AFR in decrypt airl?"), 1);
}

TEST_F(RefdataTest, badAirlineCodeInAListCostsOnlyItself)
{
    auto file = DbaseFile::minimal();
    // One undecodable code next to a good one in the same list.
    file.raw("ICAO_airlines", "ICAO codes=\"TOOLONGCODE," + testsupport::xmlEscaped(testsupport::scrambleAirline("SWR")) + "\"");
    ASSERT_TRUE(read(file));
    // DLH and KLM come from minimal(); SWR survives next to the refused code.
    EXPECT_EQ(g_icaoAirlines, (Codes{"DLH", "KLM", "SWR"}));
    EXPECT_EQ(logLinesWith("decrypt airl \"TOOLONGCODE\" error"), 1);
}

TEST_F(RefdataTest, tooShortStoredModelCodeIsRefused)
{
    auto file = DbaseFile::minimal();
    // "Q" is used both as a model in a list and as a wingspan type.
    file.raw("aircrafts", "aircraft types=\"Q\"").raw("wingspans", "wingspan type=\"Q\" meters=\"10\"");
    ASSERT_TRUE(read(file));
    // Only minimal()'s seven models; "Q" adds nothing, not even an empty code.
    EXPECT_EQ(g_validModels.size(), 7u);
    EXPECT_FALSE(g_validModels.contains(""));
    EXPECT_TRUE(g_wingspans.empty());
    // One log line for each section where "Q" appears.
    EXPECT_EQ(logLinesWith("stored code \"Q\" too short"), 2);
}

TEST_F(RefdataTest, wingspansOwnAveragedAndBad)
{
    auto file = DbaseFile::minimal();
    // A320 keeps 36. B744 gives 64. "10m" and " 30 metres" give their leading numbers. nan, a
    // negative, 0, an overflowing 1e999, "ten" and a missing meters attribute are refused. ZZZZ is
    // no valid model.
    file.wingspan("A320", "36")
        .wingspan("A320", "50")   // a model keeps its first value
        .wingspan("B744", "64")
        .wingspan("C172", "10m")  // the number the text starts with
        .wingspan("E190", " 30 metres") // Light too: average of C172 and E190
        .wingspan("F16", "nan")
        .wingspan("C25A", "-12")
        .wingspan("EC35", "0")
        .wingspan("EC35", "1e999")
        .wingspan("EC35", "ten")
        .raw("wingspans", "wingspan type=\"" + testsupport::xmlEscaped(scrambleModelCode("EC35")) + "\"")
        .wingspan("ZZZZ", "20"); // unknown model
    ASSERT_TRUE(read(file));

    // The first value wins: 18 m half, about 0.00972 NM; the later 50 is ignored.
    EXPECT_DOUBLE_EQ(gf_wingspanOf("A320"), 36 * 0.5 / 1852);
    EXPECT_DOUBLE_EQ(g_largestHalfSpanNm, 64 * 0.5 * kNm);
    // A320, B744, C172 and E190 are stored; every refused or unknown entry adds nothing.
    EXPECT_EQ(g_wingspans.size(), 4u);
    EXPECT_FALSE(g_wingspans.contains("ZZZZ"));
    EXPECT_EQ(logLinesWith("===> wingspan model ZZZZ is no valid model, skipped"), 1);
    // Four refusals for EC35: zero, overflow, no number, and no attribute.
    EXPECT_EQ(logLinesWith("of model EC35 is no length, skipped"), 4);
    EXPECT_EQ(logLinesWith("of model F16 is no length, skipped"), 1);
    EXPECT_EQ(logLinesWith("of model C25A is no length, skipped"), 1);

    // C172 and E190 are Light: half-spans of 5 m and 15 m average to 10 m, about 0.0054 NM.
    const double light = (10 + 30) * 0.5 * kNm / 2;
    // Index 0 is the Light category.
    EXPECT_DOUBLE_EQ(g_categoryAverageHalfSpan[0], light);
    EXPECT_DOUBLE_EQ(gf_wingspanOf("PA28"), light) << "an unknown model is Light";

    // Categories without any wingspan take the mean of all, never NaN.
    const double all = (36 + 64 + 10 + 30) * 0.5 * kNm / 4;
    // These categories got no wingspan, so the code must not divide by a zero count.
    for (const auto c : {AircraftCategory::Buzjets, AircraftCategory::HighPerf, AircraftCategory::Rotorcraft}) {
        const double average = g_categoryAverageHalfSpan[static_cast<std::size_t>(c)];
        EXPECT_FALSE(std::isnan(average));
        EXPECT_DOUBLE_EQ(average, all) << gf_categoryName(c);
        EXPECT_EQ(logLinesWith(fmt::format("no wingspan of category {},", gf_categoryName(c))), 1);
    }
    // EC35 has no wingspan of its own, so it takes its category's average, which here is the mean
    // of all.
    EXPECT_DOUBLE_EQ(gf_wingspanOf("EC35"), all);
}

TEST_F(RefdataTest, wingspansOfUnknownModelsOnlyLeaveEverythingAtZero)
{
    auto file = DbaseFile::minimal();
    // Neither entry names a valid model, so no wingspan is stored at all.
    file.wingspan("ZZZZ", "20").wingspan("XX", "30");
    ASSERT_TRUE(read(file));
    // With nothing stored, the largest half-span and every average stay 0, and none is NaN.
    EXPECT_EQ(g_largestHalfSpanNm, 0.0);
    for (const double average : g_categoryAverageHalfSpan)
        EXPECT_EQ(average, 0.0);
}
