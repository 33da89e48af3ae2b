// The dispatch procedure fed with messages directly: the protocol logic
// without sockets.

#include "sim_layer_fixture.hpp"

#include "foundation/exceptions.hpp"
#include "refdata/dbase.hpp"

#include <limits>
#include <tuple>

using namespace simtest;

namespace {

// Dispatches the message and returns the code of the UserErrorException it throws, or 0 when it
// throws none. Any other exception type passes through and fails the test.
int userErrorCode(const MessageBytes& m)
{
    try {
        m.dispatch();
    } catch (const tzo::UserErrorException& e) {
        return e.code();
    }
    return 0;
}

// Works like userErrorCode but returns the exception's what() text, or an empty string when
// nothing is thrown, so a test can compare the whole user-facing message.
std::string userErrorText(const MessageBytes& m)
{
    try {
        m.dispatch();
    } catch (const tzo::UserErrorException& e) {
        return e.what();
    }
    return {};
}

// Feeds one answer to the user-state request. The defaults give object 1, standing still, at zulu
// second 3600. Each call is a new answer, so calls in a row act as successive positions for the
// teleport, stand and time checks.
void answerUserState(double lat, double lon, std::uint32_t objectId = 1, double groundSpeed = 0.0,
                     std::int64_t zuluTime = 3600, std::int64_t day = 1, std::int64_t year = 2026)
{
    dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_STATE, objectId, tzo::DEFINITION_USER_STATE,
                userStateData(lat, lon, 1000.0, groundSpeed, zuluTime, day, year))
        .dispatch();
}

// Answers requestId with a text in a field of `field` bytes. The definition id is 407 for the
// title request and 408 for any other, matching the ids the title and model tests send by hand.
void answerText(std::uint32_t requestId, const std::string& text, std::size_t field)
{
    DataBytes d;
    d.text(text, field);
    // The object id is always 1 here, so text answers never change the user's object id.
    dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, requestId, 1, requestId == tzo::REQUEST_USER_TITLE ? 407 : 408,
                d.bytes)
        .dispatch();
}

} // namespace

// Adds nothing to SimLayer; it only gives these tests their own fixture name.
class SimDispatch : public SimLayer {};

// One row of the open test: the simulator name and major version as the open message carries them,
// the install-path and version settings in force, and the expected user error code.
struct OpenCase {
    std::string name;
    std::uint32_t major;
    std::string installPath;
    int version;
    int expectedCode; // 0 accepted
};

TEST_F(SimDispatch, openIsAcceptedBySimulatorNameAndVersionSettings)
{
    // A name whose version differs from P3D_VERSION is refused with 78, unless the install path
    // names the name's version ("P3D v5" or "P3DV5", with a lower-case v). Names that are not P3D
    // at all are always refused.
    const std::vector<OpenCase> cases = {
        {"Lockheed Martin Prepar3D v5", 5, "", 5, 0},
        {"Lockheed Martin Prepar3D v5", 5, "", 6, 78},
        {"Lockheed Martin Prepar3D v5", 5, "D:\\P3D v5\\", 6, 0},
        {"Lockheed Martin Prepar3D v5", 5, "D:\\P3DV5\\", 6, 0},
        {"Lockheed Martin Prepar3D v6", 6, "", 6, 0},
        {"Lockheed Martin Prepar3D v6", 6, "", 5, 78},
        {"Lockheed Martin Prepar3D v6", 6, "/opt/p3dv6/", 5, 0},
        {"Lockheed Martin Prepar3D V5", 5, "D:\\P3D V5\\", 5, 78}, // only the lower-case form counts
        {"Lockheed Martin Prepar3D v4", 4, "", 5, 78},
        {"KittyHawk", 11, "", 5, 78},
        {"Kitty-Hawk!", 11, "", 5, 78}, // cleaned first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.installPath);
        SIM_INSTALL_PATH.setValue(c.installPath);
        P3D_VERSION.setValue(c.version);
        // The recorder is cleared per case, so the clear count and the window entry checked below
        // belong to this case alone.
        Recorder::get().clear();
        EXPECT_EQ(userErrorCode(openMessage(c.name, c.major)), c.expectedCode);
        // An accepted open clears the recorder once. A refused one throws before any clear
        // happens.
        EXPECT_EQ(Recorder::get().clears(), c.expectedCode == 0 ? 1 : 0);
        // The connected-true window entry is expected for refused opens too, so it is shown before
        // the version check throws.
        EXPECT_TRUE(Recorder::get().hasWindow("connected true"));
    }
    // The expected text shows that the cleaning drops the '?' but keeps the inner space, and that
    // the name is quoted with the version numbers the message carries.
    EXPECT_EQ(userErrorText(openMessage("Kitty Hawk?")),
              "78: wrong P3D version \"Kitty Hawk (5.3.17.28)\" connects ... ?")
        << "white space is kept by the cleaning";
}

TEST_F(SimDispatch, openMessagesOfOtherNamesAndTheEmptyName)
{
    // After cleaning, "Kitty-Hawk" is "KittyHawk" and gets the not-P3D text. A P3D name of the
    // wrong version instead gets the version text, which quotes the full name.
    EXPECT_EQ(userErrorText(openMessage("Kitty-Hawk")), "78: KittyHawk, (MSFS 2020?) not being P3D connects ... ?");
    EXPECT_EQ(userErrorText(openMessage("Lockheed Martin Prepar3D v6", 6)),
              "78: wrong P3D version \"Lockheed Martin Prepar3D v6 (6.3.17.28)\" connects ... ?");
    // The refused v6 open is expected to enable the install-path setting in the window, the
    // setting that case 3 of the table shows can make such an open accepted.
    EXPECT_TRUE(Recorder::get().hasWindow("install path enabled"));
    Recorder::get().clear();
    // An empty name throws nothing; it only logs, and the window is never marked connected.
    openMessage("").dispatch();
    EXPECT_TRUE(logHas("! Simulator name empty?"));
    EXPECT_FALSE(Recorder::get().hasWindow("connected true"));
}

TEST_F(SimDispatch, exceptionsAreLoggedAndFailedCreationsReported)
{
    // Entries are {send id, record id, callsign}. The second value of exceptionMessage is the send
    // id of the failed request that 22 is matched against.
    pendingCreations.push_back({41, 0x3C6444, "DLH1"});
    pendingCreations.push_back({42, 0, "ZERO"});
    pendingCreations.push_back({43, 12, "PARK12"});
    // Send 43 fails: its entry goes and a create-failed notice reports record 12. Send 42 has
    // record id 0, so it is removed silently. Send 99 matches no entry. Only DLH1 is left pending.
    exceptionMessage(22, 43).dispatch();
    exceptionMessage(22, 42).dispatch();
    exceptionMessage(22, 99).dispatch();
    const auto n = tzo::gf_takeSimNotifications();
    ASSERT_EQ(n.size(), 1u) << "record id 0 and an unknown send id report nothing";
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_CREATE_FAILED);
    EXPECT_EQ(n[0].info, 12u);
    ASSERT_EQ(pendingCreations.size(), 1u);
    EXPECT_EQ(pendingCreations[0].callsign, "DLH1");

    exceptionMessage(3, 1).dispatch(); // ignored: no user position yet
    // From here each exception is only checked by its log line or status: 23 logs the flight-plan
    // failure, 19 and 24 log their numbers, 31 logs with the arrow prefix, and 11 sets the
    // object-limit status.
    exceptionMessage(23, 1).dispatch();
    exceptionMessage(19, 1).dispatch();
    exceptionMessage(24, 1).dispatch();
    exceptionMessage(31, 1).dispatch();
    exceptionMessage(11, 1).dispatch();
    const std::string text = log();
    // Checks that exception 3, sent before any user position, left no line at all.
    EXPECT_EQ(text.find("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"), std::string::npos);
    EXPECT_NE(text.find("===> Simconnect Exception: load flight plan failed"), std::string::npos);
    EXPECT_NE(text.find("SIMCON EXCEP 19"), std::string::npos);
    EXPECT_NE(text.find("SIMCON EXCEP 24"), std::string::npos);
    EXPECT_NE(text.find("===> SIMCON EXCEP 31"), std::string::npos);
    EXPECT_EQ(Recorder::get().copy(Recorder::get().statuses).back(), "SimConnect: too many objects (max 1000)");

    // Once a user state is stored, exception 3 is logged like the others.
    answerUserState(47.0, 8.0);
    exceptionMessage(3, 1).dispatch();
    EXPECT_TRUE(logHas("===> SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID"));
    // Exception 5 throws user error 95, and its text quotes the index given as the third value
    // (7).
    EXPECT_EQ(userErrorText(exceptionMessage(5, 1, 7)), "95: Simconnect Version Mismatch, dwindex: 7 ");
}

TEST_F(SimDispatch, objectsAddedAndRemoved)
{
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, 2).dispatch(); // at the user's id before the first answer
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, 150).dispatch();
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, 151).dispatch();
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, 152, 3).dispatch(); // not an aircraft
    // Only 150 and 151 wait. 2 is the user's id before any answer, and 152 came with type 3, which
    // is not taken as an aircraft.
    EXPECT_EQ(addedObjectIds, (std::vector<std::uint32_t>{150, 151}));
    // Each removal gives a NOTIFY_REMOVED notice in arrival order, whatever the id, and drops the
    // id from the waiting list when it is there.
    addRemoveMessage(tzo::EVENT_OBJECT_REMOVED, 150).dispatch();
    addRemoveMessage(tzo::EVENT_OBJECT_REMOVED, 1).dispatch(); // at or below the user: still reported
    EXPECT_EQ(addedObjectIds, std::vector<std::uint32_t>{151}) << "a removed object waits no more";
    const auto n = tzo::gf_takeSimNotifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_REMOVED);
    EXPECT_EQ(n[0].objectId, 150u);
    EXPECT_EQ(n[1].objectId, 1u);
}

TEST_F(SimDispatch, inRangeAnswersOfKnownObjects)
{
    // Sends one by-type in-range answer. The second data value, 400.0, comes back as value1 of the
    // notice.
    auto answer = [](std::uint32_t objectId, double aboveGround, bool onGround, const std::string& atcId) {
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, tzo::REQUEST_IN_RANGE, objectId,
                    tzo::DEFINITION_IN_RANGE, inRangeData(aboveGround, 400.0, onGround, atcId))
            .dispatch();
    };
    answer(200, 0.0, true, "SWR12");
    answer(201, 2500.0, false, "SWR13");
    answer(202, 2500.5, false, "SWR14");  // too high
    answer(203, 10.0, true, "SWR15*");    // marked
    answer(2, 0.0, true, "USER");         // the user's id
    // Only 200 and 201 pass: a height of 2500 above ground is still accepted and 2500.5 is not.
    // The marked callsign and the user's id 2 are dropped. info carries the on-ground flag and
    // value2 the height.
    const auto n = tzo::gf_takeSimNotifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].kind, tzo::NOTIFY_IN_RANGE_DATA);
    EXPECT_EQ(n[0].objectId, 200u);
    EXPECT_EQ(n[0].info, 1u);
    EXPECT_DOUBLE_EQ(n[0].value1, 400.0);
    EXPECT_EQ(n[1].objectId, 201u);
    EXPECT_EQ(n[1].info, 0u);
    EXPECT_DOUBLE_EQ(n[1].value2, 2500.0);
}

TEST_F(SimDispatch, emptyCallsignNeverMatchesAPendingCreation)
{
    // The pending creation has an empty callsign, and object 300 answers with an empty callsign
    // too. The two must not be matched.
    pendingCreations.push_back({5, 0x3C6444, ""});
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, 300).dispatch();
    dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, tzo::REQUEST_IN_RANGE, 300, tzo::DEFINITION_IN_RANGE,
                inRangeData(0.0, 0.0, true, ""))
        .dispatch();
    EXPECT_TRUE(tzo::gf_takeSimNotifications().empty());
    // The creation stays pending, and the object is only logged as created by someone else.
    EXPECT_EQ(pendingCreations.size(), 1u);
    EXPECT_TRUE(logHas("just created, but not by Norvane_P3D, oid: 300, callsign \"\" unknown"));
}

TEST_F(SimDispatch, firstOfTwoPendingCreationsWithTheSameCallsignIsTaken)
{
    // Two record ids share one callsign. Takes follow insertion order and give 0 once none is
    // left.
    pendingCreations.push_back({5, 20001, "TWIN"});
    pendingCreations.push_back({6, 20002, "TWIN"});
    EXPECT_EQ(lf_takePendingCreation("TWIN"), 20001u);
    EXPECT_EQ(lf_takePendingCreation("TWIN"), 20002u);
    EXPECT_EQ(lf_takePendingCreation("TWIN"), 0u);
}

// Creations given up, their answers still to come however late: an object
// the simulator removed before any answer named it is removed by none of
// them, an hour later as at once, while an answer to a creation sent after
// it went names the new object the id was handed out again for.
TEST_F(SimDispatch, anAnswerAnHourLateRemovesNothingTheSimulatorRemovedBefore)
{
    // Registers a creation with a fresh request id and the current count of simulator seconds as
    // its start time. It returns the request id that the answer will carry.
    const auto creation = [](std::uint32_t sendId, std::uint32_t recordId, const char* callsign) {
        const std::uint32_t requestId = lf_nextCreationRequestId();
        pendingCreations.push_back({sendId, recordId, callsign, requestId, 0, lf_simSecondsCounted()});
        return requestId;
    };
    // Counts simulator seconds one at a time and runs the expiry after each, as it would run once
    // a second.
    const auto seconds = [](int count) {
        for (int i = 0; i < count; ++i) {
            lf_countSimSecond();
            lf_expirePendingCreations();
        }
    };
    // The simulator adds an object id and removes it again before any answer has named it.
    const auto addedThenRemoved = [](std::uint32_t objectId) {
        addRemoveMessage(tzo::EVENT_OBJECT_ADDED, objectId).dispatch();
        addRemoveMessage(tzo::EVENT_OBJECT_REMOVED, objectId).dispatch();
    };
    // The one notice an answer gives: the live aircraft created with the object.
    const auto answered = [](std::uint32_t requestId, std::uint32_t objectId) {
        // Earlier notices are dropped first, so only the answer's own notices are counted. The
        // lambda returns the record id of the live-created notice, or 0 when none came.
        tzo::gf_takeSimNotifications();
        lf_onAssignedObjectId(requestId, objectId);
        const auto n = tzo::gf_takeSimNotifications();
        EXPECT_EQ(n.size(), 1u);
        EXPECT_TRUE(!n.empty() && n[0].kind == tzo::NOTIFY_LIVE_CREATED && n[0].objectId == objectId);
        return n.empty() ? 0u : n[0].info;
    };
    const std::uint32_t late = creation(41, 0x3C6441, "LATE1");
    creation(42, 0x3C6442, "LATE2");
    addedThenRemoved(500);
    // After 31 seconds both creations are given up. An hour more then passes before the answer for
    // object 500 arrives.
    seconds(31);
    EXPECT_TRUE(pendingCreations.empty()) << "both given up";
    seconds(3600);
    // This answer names 500, which the simulator has already removed, so no removal may be queued
    // for it.
    lf_onAssignedObjectId(late, 500);
    const auto removals = [] {
        std::lock_guard lock(simQueueMutex);
        return removeQueue;
    };
    EXPECT_TRUE(removals().empty()) << "object 500 removed a second time";
    // The simulator refuses the other one late: no answer will come for it,
    // and an object removed now waits for none.
    exceptionMessage(22, 42).dispatch();
    // Object 501 is added and removed after the refusal. No creation waits any more, so it is not
    // marked as created.
    addedThenRemoved(501);
    EXPECT_FALSE(lf_isCreatedObject(501));

    // Given up before its object came and went: its answer, come at last, removes nothing either.
    const std::uint32_t givenUp = creation(46, 0x3C6446, "LATE6");
    // Given up at 31 seconds, before object 504 is added and removed.
    seconds(31);
    addedThenRemoved(504);
    lf_onAssignedObjectId(givenUp, 504);
    EXPECT_TRUE(removals().empty()) << "object 504 removed a second time";

    // An object removed while a creation waits, its id handed out again to
    // a creation sent after: the new object is that one's.
    const std::uint32_t before = creation(43, 0x3C6443, "WAIT3");
    addedThenRemoved(502);
    const std::uint32_t after = creation(44, 0x3C6444, "NOW4");
    // 502 went while WAIT3 waited, and its id was handed out again. The answer for NOW4, sent
    // after the removal, takes the object and reports NOW4's record id.
    EXPECT_EQ(answered(after, 502), 0x3C6444u);
    // The older answer arrives after 502 has already been named, so it is only logged and gives no
    // notice.
    lf_onAssignedObjectId(before, 502);
    EXPECT_TRUE(tzo::gf_takeSimNotifications().empty());
    EXPECT_TRUE(logHas("answered with object 502, which was named before: ignored"));

    // Handed out again before the answer came, to a creation that waited
    // when the old object went: the answer after the new object's
    // "ObjectAdded" names that one.
    const std::uint32_t waiting = creation(45, 0x3C6445, "WAIT5");
    addedThenRemoved(503);
    // 503 is added, removed and added again. The answer of the creation that waited through this
    // takes the new object, and nothing is removed.
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, 503).dispatch();
    answered(waiting, 503);
    EXPECT_TRUE(removals().empty()) << "no object is removed twice, nor one of another creation";
}

TEST_F(SimDispatch, userTitleIsCutAt48WithoutSplittingACharacter)
{
    // 60 bytes in a 64-byte field keep 48. The window shows the same cut title.
    answerText(tzo::REQUEST_USER_TITLE, std::string(60, 'x'), 64);
    EXPECT_EQ(gf_userTitle(), std::string(48, 'x'));
    EXPECT_TRUE(Recorder::get().hasWindow("title " + std::string(48, 'x')));
    // "é" takes bytes 47 and 48: the cut leaves it out whole.
    answerText(tzo::REQUEST_USER_TITLE, std::string(47, 'a') + "\xC3\xA9" + "bbbb", 64);
    EXPECT_EQ(gf_userTitle(), std::string(47, 'a'));
    // An empty title is only logged; the title stays the last one answered.
    answerText(tzo::REQUEST_USER_TITLE, "", 4);
    EXPECT_TRUE(logHas("! title of your ac is empty?"));
    EXPECT_EQ(gf_userTitle(), std::string(47, 'a'));
    // A title without its terminating zero is read up to the message's end.
    DataBytes d;
    // Six characters fill the six-byte field, leaving no byte for a terminating zero.
    d.text("NOZERO", 6);
    dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_TITLE, 1, 407, d.bytes).dispatch();
    EXPECT_EQ(gf_userTitle(), "NOZERO");
}

// Sets a small wingspan table with half spans in nautical miles (metres divided by 1852). A388
// gives the largest span, and B738 and A320 are the large models.
class SimUserModel : public SimDispatch {
protected:
    void SetUp() override
    {
        SimDispatch::SetUp();
        g_wingspans.clear();
        g_wingspans["B738"] = 17.9 / 1852.0;
        g_wingspans["A320"] = 17.0 / 1852.0;
        g_wingspans["E190"] = 14.3 / 1852.0;
        g_wingspans["A388"] = 39.9 / 1852.0;
        g_largestHalfSpanNm = 39.9 / 1852.0;
        g_largeModels = {"B738", "A320"};
    }
    // The shared tables are cleared so that other fixtures start with empty ones.
    void TearDown() override
    {
        g_wingspans.clear();
        g_largeModels.clear();
        g_largestHalfSpanNm = 0.0;
        SimDispatch::TearDown();
    }
};

TEST_F(SimUserModel, knownModelGivesItsWingspanAndCategory)
{
    // The value is stored in nautical miles and logged back in metres. The category is Large
    // because B738 is in g_largeModels.
    answerText(tzo::REQUEST_USER_MODEL, "B738", 32);
    EXPECT_DOUBLE_EQ(*gf_userHalfWingspanNm(), 17.9 / 1852.0);
    EXPECT_TRUE(Recorder::get().hasWindow("wingspan true"));
    EXPECT_TRUE(logHas("SimConnect: User aircraft model: B738, half wing span: 17.9 meter, category: Large"));
}

TEST_F(SimUserModel, textureNameIsShortenedToTheTypeCodeBeforeIt)
{
    // In "xB738.0.text" the four characters before the first '.' are B738, which is in the table.
    answerText(tzo::REQUEST_USER_MODEL, "xB738.0.text", 32);
    EXPECT_DOUBLE_EQ(*gf_userHalfWingspanNm(), 17.9 / 1852.0);
    // A type code that would begin before the text's start is not tried.
    answerText(tzo::REQUEST_USER_MODEL, "738.0.text", 32);
    EXPECT_TRUE(logHas("SimConnect: User aircraft model: 738"));
}

TEST_F(SimUserModel, longUnknownModelTakesTheLargestSpanUnlessTheTitleTells)
{
    // An unknown long model takes g_largestHalfSpanNm, marks the wingspan as not known and asks
    // for a report in the status line.
    answerText(tzo::REQUEST_USER_MODEL, "LONGMODEL", 32);
    EXPECT_DOUBLE_EQ(*gf_userHalfWingspanNm(), g_largestHalfSpanNm);
    EXPECT_TRUE(Recorder::get().hasWindow("wingspan false"));
    EXPECT_EQ(Recorder::get().copy(Recorder::get().statuses).back(),
              "User aircraft wing span unknown, max is taken instead, please report in my Forum!");

    // Once a title naming A320 has been answered, the unknown model AIRBUS_LONG is resolved from
    // the title to A320's span.
    answerText(tzo::REQUEST_USER_TITLE, "Aerosoft A320 CFM Lufthansa", 64);
    answerText(tzo::REQUEST_USER_MODEL, "AIRBUS_LONG", 32);
    EXPECT_DOUBLE_EQ(*gf_userHalfWingspanNm(), 17.0 / 1852.0);
    EXPECT_TRUE(logHas("SimConnect: User aircraft model deduced from title: A320, half wing span: 17.0 meter"));
}

TEST_F(SimUserModel, vehiclesAndEmptyModels)
{
    // "camerapod" is given the E190 span of this table.
    answerText(tzo::REQUEST_USER_MODEL, "camerapod", 32);
    EXPECT_DOUBLE_EQ(*gf_userHalfWingspanNm(), 14.3 / 1852.0);
    DataBytes d;
    d.text("", 32);
    // An empty model answer throws user error 71.
    EXPECT_EQ(userErrorCode(dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_MODEL, 1, 408, d.bytes)),
              71);
}

TEST_F(SimDispatch, onGroundAnswerCountsOnlyOnceThereIsAPosition)
{
    DataBytes onGround;
    // The on-ground answer is one 64-bit value; 1 means on the ground.
    onGround.add(std::int64_t{1});
    auto answer = [&] {
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_ON_GROUND, 1, 409, onGround.bytes).dispatch();
    };
    answer();
    // Every answer sets the second tick, even before a position exists. The ground state is taken
    // only once a position outside the near-zero box has been stored.
    EXPECT_TRUE(secondTick.exchange(false));
    EXPECT_FALSE(userOnGroundKnown.load());
    answerUserState(0.0009, 0.05); // still the near-zero box, both ends included
    answer();
    EXPECT_FALSE(userOnGroundKnown.load());
    answerUserState(47.0, 8.0);
    answer();
    EXPECT_TRUE(secondTick.exchange(false));
    EXPECT_TRUE(userOnGroundKnown.load());
    EXPECT_TRUE(userOnGround.load());
}

TEST_F(SimDispatch, teleportEdgesAndTheFirstAnswer)
{
    answerUserState(47.0, 8.0); // the first answer never restarts
    // 9.99/60 of a degree of latitude is 9.99 nautical miles, so this step asks for no exit.
    answerUserState(47.0 + 9.99 / 60.0, 8.0);
    EXPECT_TRUE(exits().empty());
    // The next step is 10.01 nautical miles from the previous answer and gives one exit request.
    answerUserState(47.0 + 9.99 / 60.0 + 10.01 / 60.0, 8.0);
    EXPECT_EQ(exits().size(), 1u);
    // The user's object id is taken from the answers (1 here).
    EXPECT_EQ(userObjectId.load(), 1u);
}

TEST_F(SimDispatch, userStandIsShownWhenItChanges)
{
    // The stand is answered as GATE A12 twice and then as empty. The window gets one entry per
    // change only, and the stored name follows the last answer.
    Recorder::get().standAnswer = "GATE A12";
    answerUserState(47.0, 8.0);
    answerUserState(47.0, 8.0);
    Recorder::get().standAnswer = "";
    answerUserState(47.0, 8.0);
    std::vector<std::string> stands;
    for (const auto& w : Recorder::get().copy(Recorder::get().window))
        if (w.starts_with("stand"))
            stands.push_back(w);
    EXPECT_EQ(stands, (std::vector<std::string>{"stand GATE A12", "stand "}));
    EXPECT_EQ(gf_userStandName(), "");
}

TEST_F(SimDispatch, userStandIsRememberedWhenStandingStill)
{
    Recorder::get().standAnswer = "GATE B3";
    // A ground speed of 1.5 counts as standing still. The first remember call does nothing because
    // the ground state is not known yet.
    answerUserState(47.0, 8.0, 1, 1.5);
    lf_rememberUserStand();
    EXPECT_TRUE(Recorder::get().copy(Recorder::get().rememberedStands).empty()) << "ground state not known yet";
    userOnGroundKnown.store(true);
    lf_rememberUserStand();
    // At 2.5 the aircraft counts as rolling, so the third call remembers nothing, and GATE B3 is
    // stored once.
    answerUserState(47.0, 8.0, 1, 2.5); // rolling
    lf_rememberUserStand();
    EXPECT_EQ(Recorder::get().copy(Recorder::get().rememberedStands), std::vector<std::string>{"GATE B3"});
}

TEST_F(SimDispatch, simulatorTimeIsKeptForTheRealTrafficPartner)
{
    // The simulator time is computed only while rtProfessional is set, so this first answer leaves
    // it at 0.
    answerUserState(47.0, 8.0, 1, 0.0, 3723, 60, 2024);
    EXPECT_EQ(simTimeUnix.load(), 0);
    rtProfessional.store(true);
    answerUserState(47.0, 8.0, 1, 0.0, 3723, 60, 2024); // 29 February 2024, 01:02:03
    // Day 60 of 2024 plus zulu second 3723 (1 h 2 min 3 s) gives this Unix second.
    EXPECT_EQ(simTimeUnix.load(), 1709168523);
    answerUserState(47.0, 8.0, 1, 0.0, 3723, 60, -5); // nonsense leaves the last value
    EXPECT_EQ(simTimeUnix.load(), 1709168523);
}

TEST_F(SimDispatch, frameRateIsSampledEvery30Frames)
{
    // A 36-byte frame event carrying the frame rate as a float at offset 24.
    MessageBytes frame(SIMCONNECT_RECV_ID_EVENT_FRAME, 36);
    frame.u32(16, tzo::EVENT_FRAME).put(24, 48.5f).put(28, 1.0f);
    // 29 frames leave the rate unsampled; the 30th stores it.
    for (int i = 0; i < 29; ++i)
        frame.dispatch();
    EXPECT_EQ(simFrameRate.load(), 0.0f);
    frame.dispatch();
    EXPECT_EQ(simFrameRate.load(), 48.5f);
}

TEST_F(SimDispatch, unknownAndIgnoredMessageIds)
{
    // The assigned-object-id and client-data messages are handled without the unknown line. Only
    // id 77 is logged.
    MessageBytes(SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID, 20).dispatch();
    MessageBytes(SIMCONNECT_RECV_ID_CLIENT_DATA, 40).dispatch();
    MessageBytes(77, 12).dispatch();
    const std::string text = log();
    EXPECT_NE(text.find("! Unknown Dispatch dwID 77"), std::string::npos);
    EXPECT_EQ(text.find("! Unknown Dispatch dwID 12"), std::string::npos);
    EXPECT_EQ(text.find("! Unknown Dispatch dwID 16"), std::string::npos);
    // A null message of size 0 must return without touching anything.
    lf_dispatch(nullptr, 0, nullptr);

    // A simulator that sends nothing else costs one line a minute.
    for (int i = 0; i < 200000; ++i)
        MessageBytes(78, 12).dispatch();
    EXPECT_EQ(log().find("! Unknown Dispatch dwID 78"), std::string::npos) << "held back within the minute";
    EXPECT_LT(log().size(), 1000u);
}

TEST_F(SimDispatch, numbersNoAircraftHasAreNotTakenFromTheSimulator)
{
    // The first, usable state is at 47/8. Each of the next three carries an out-of-world latitude,
    // a NaN longitude or an infinite speed.
    answerUserState(47.0, 8.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const auto& [lat, lon, speed] : {std::tuple{1e308, 8.0, 0.0}, {47.5, nan, 0.0}, {47.5, 8.5, inf}})
        answerUserState(lat, lon, 1, speed);
    EXPECT_EQ(gf_receivedUserState().latitude, 47.0) << "the last usable state stays";
    EXPECT_TRUE(logHas("holds a number that is not finite or a position off the world, ignored"));

    // In-range answers whose second value is NaN, huge or negative give no notice, and neither
    // does a centre-of-gravity answer holding NaN.
    for (const double bad : {nan, 1e300, -1e5})
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, tzo::REQUEST_IN_RANGE, 200, tzo::DEFINITION_IN_RANGE,
                    inRangeData(100.0, bad, false, "SWR12"))
            .dispatch();
    dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_STATIC_CG, 200, tzo::DEFINITION_STATIC_CG,
                DataBytes().add(5.0).add(nan).bytes)
        .dispatch();
    EXPECT_TRUE(tzo::gf_takeSimNotifications().empty());
}

// Every handled message cut short at every length: nothing is read past the
// end (the asan preset catches a single byte too far) and nothing is acted on.
TEST_F(SimDispatch, truncatedMessagesOfEveryIdReadNothingPastTheirEnd)
{
    // A position is stored first, so a cut user state would show up as a changed latitude, and
    // exits can be counted from zero.
    answerUserState(47.0, 8.0);
    tzo::gf_takeSimNotifications();
    const std::vector<MessageBytes> messages = {
        exceptionMessage(22, 5),
        openMessage("Lockheed Martin Prepar3D v5"),
        MessageBytes(SIMCONNECT_RECV_ID_QUIT, 12),
        eventMessage(tzo::EVENT_POSITION_CHANGED, 0),
        addRemoveMessage(tzo::EVENT_OBJECT_REMOVED, 200),
        [] {
            MessageBytes m(SIMCONNECT_RECV_ID_EVENT_FILENAME, 288);
            m.u32(16, tzo::EVENT_FLIGHT_LOADED).text(24, "flight.fxml");
            return m;
        }(),
        [] {
            MessageBytes m(SIMCONNECT_RECV_ID_EVENT_FRAME, 36);
            m.u32(16, tzo::EVENT_FRAME).put(24, 30.0f);
            return m;
        }(),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_STATE, 1, 403,
                    userStateData(60.0, 8.0)),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_STATIC_CG, 200, 405,
                    DataBytes().add(5.0).add(0.1).bytes),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_ON_GROUND, 1, 409,
                    DataBytes().add(std::int64_t{1}).bytes),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_TITLE, 1, 407,
                    DataBytes().text("A title that fills its field", 32).bytes),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_MODEL, 1, 408,
                    DataBytes().text("B738", 32).bytes),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, tzo::REQUEST_IN_RANGE, 200, 404,
                    inRangeData(0.0, 0.0, true, "SWR12")),
    };
    for (const auto& full : messages) {
        // The message id is the 32-bit word at byte 8 of the message.
        const std::uint32_t id = u32At(full.bytes, 8);
        for (std::size_t size = 0; size < full.bytes.size(); ++size) {
            SCOPED_TRACE(fmt::format("id {} cut to {} bytes", id, size));
            // Each cut goes in its own buffer of exactly that size, so any read past it leaves the
            // allocation.
            std::vector<std::uint8_t> cut(full.bytes.begin(), full.bytes.begin() + static_cast<std::ptrdiff_t>(size));
            try {
                lf_dispatch(reinterpret_cast<SimConnectRecv*>(cut.data()), static_cast<std::uint32_t>(cut.size()),
                            nullptr);
            } catch (const tzo::UserErrorException&) {
                // A model or title cut to nothing is the simulator's answer of an empty one.
            }
        }
    }
    // Events and file names are complete without their trailing flags word
    // (4 bytes each): only those cuts may act, one exit request each.
    EXPECT_EQ(exits().size(), 8u);
    // A cut centre-of-gravity answer must never give a notice.
    for (const auto& n : tzo::gf_takeSimNotifications())
        EXPECT_NE(n.kind, tzo::NOTIFY_STATIC_CG) << "no cut centre of gravity";
    EXPECT_EQ(gf_receivedUserState().latitude, 47.0) << "no cut user state stored";
    // Thousands of cut messages, one line: the others of the minute are counted.
    const std::string text = log();
    // Exactly one too-short line is logged for all the cuts, which also shows the line is
    // rate-limited.
    const auto first = text.find("is too short, ignored");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("is too short, ignored", first + 1), std::string::npos);
}

TEST_F(SimDispatch, restartResetPutsTheLayerBackToItsStart)
{
    // Fills every part of the layer's state that the reset must clear: the user object 7, a title,
    // added and removed objects, a pending creation, a queued event, the error count and the
    // flags.
    answerUserState(47.0, 8.0, 7);
    answerText(tzo::REQUEST_USER_TITLE, "Some Title", 16);
    addRemoveMessage(tzo::EVENT_OBJECT_ADDED, 150).dispatch();
    addRemoveMessage(tzo::EVENT_OBJECT_REMOVED, 151).dispatch();
    pendingCreations.push_back({5, 20001, "TWIN"});
    gf_queueNavLights(150, 1);
    simRequestErrorCount.store(2);
    userOnGroundKnown.store(true);
    flightRunning.store(true);
    simTimeUnix.store(1'700'000'000);
    // Keeps the link run of the connection before the reset, so that late messages can be
    // dispatched as coming from it.
    const std::uint64_t oldLink = lf_linkRun();

    gf_resetSimConnection();
    // The user's object id goes back to 2, its value before any answer.
    EXPECT_EQ(userObjectId.load(), 2u);
    EXPECT_EQ(simRequestErrorCount.load(), 0);
    EXPECT_EQ(simConnectHandle.load(), nullptr);
    EXPECT_TRUE(addedObjectIds.empty());
    EXPECT_TRUE(pendingCreations.empty());
    EXPECT_TRUE(eventQueue.empty());
    EXPECT_TRUE(tzo::gf_takeSimNotifications().empty());
    EXPECT_EQ(gf_userTitle(), "");
    EXPECT_FALSE(userOnGroundKnown.load());
    EXPECT_EQ(gf_receivedUserState().latitude, 0.0);
    EXPECT_FALSE(flightRunning.load());
    EXPECT_EQ(simTimeUnix.load(), 0);

    // What the old connection's thread still hands over after the reset
    // counts for nothing in the new start: no flight running, no position,
    // no ground state, no title answered.
    DataBytes onGround;
    onGround.add(std::int64_t{1});
    DataBytes title;
    title.text("Old Title", 16);
    // Messages as the old connection's thread could still hand them over: a flight event, a user
    // state for object 7, a ground state and a title.
    const MessageBytes late[] = {
        eventMessage(tzo::EVENT_SIM, 1),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_STATE, 7, tzo::DEFINITION_USER_STATE,
                    userStateData(47.0, 8.0)),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_ON_GROUND, 7, 409, onGround.bytes),
        dataMessage(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, tzo::REQUEST_USER_TITLE, 7, 407, title.bytes),
    };
    for (const MessageBytes& m : late)
        m.dispatchOfLink(oldLink);
    EXPECT_FALSE(flightRunning.load());
    EXPECT_FALSE(userOnGroundKnown.load());
    EXPECT_EQ(gf_receivedUserState().latitude, 0.0);
    EXPECT_EQ(userObjectId.load(), 2u);
    EXPECT_EQ(gf_userTitle(), "");
    EXPECT_FALSE(gf_startRequestAnswered(tzo::REQUEST_USER_TITLE));
    // The next first position is a first one again: no teleport.
    answerUserState(10.0, 10.0);
    EXPECT_TRUE(exits().empty());
    // The same from the new connection count.
    for (const MessageBytes& m : late)
        m.dispatchOfLink(lf_linkRun());
    EXPECT_TRUE(flightRunning.load());
    EXPECT_TRUE(userOnGroundKnown.load());
    EXPECT_TRUE(userOnGround.load());
    // The title answered on the current link is taken.
    EXPECT_EQ(gf_userTitle(), "Old Title");
}
