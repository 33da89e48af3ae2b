// The entry in this process on a headless window: the saved position, the
// start message, the close box and the final close.

#include "main_window_fixture.hpp"
#include "exit_state_reset.hpp"
#include "window_state_reset.hpp"

#include "app/entry.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <fmt/format.h>

#include <future>

namespace fs = std::filesystem;
using namespace tzo;
using testsupport::readFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::waitFor;

namespace {

// Each test gets a temporary data folder, a headless window and a procedure; the entry's message
// loop runs in `loop` only after a test starts it.
class EntryTest : public ::testing::Test {
protected:
    TempDir dir{true};
    // Members are built in declaration order, so `dir` exists before this points NORVANE_APPDATA
    // into it, and SetUp's gf_initDataFolder then places g_dataFolder and g_parametersPath inside
    // the temporary folder.
    ScopedEnv appData{"NORVANE_APPDATA", (dir.path() / "roaming").string()};
    ui::HeadlessWindow window;
    MainWindowProcedure procedure;
    // Holds initInstance's exit code; it stays invalid in tests that never start the loop, and
    // after finish() has called get().
    std::future<int> loop;

    void SetUp() override
    {
        // Settings and window state are reset before the data folder and log are set up, so values
        // left by an earlier test in this process do not leak into this one.
        apptest::resetAllSettings();
        apptest::resetWindowState();
        gf_initDataFolder();
        gf_openLog();
        apptest::installHooks();
    }
    void TearDown() override
    {
        // Only a loop that is still owned is stopped: postQuit(0) ends it and wait() joins the
        // async thread. After finish() the future is invalid, so no quit is posted.
        if (loop.valid()) {
            window.postQuit(0);
            loop.wait();
        }
        // Worker threads from the start-up or the exit may still use the window and hooks, so they
        // must end before the globals below are cleared.
        waitFor([] { return runningThreads.load() == 0; });
        // The globals point at this fixture's window, which is destroyed after TearDown, so they
        // are cleared here.
        mainWindowObject.mainWindow.store(nullptr);
        currentWindow.store(nullptr);
        gf_installParameterControlHooks(tzo::ParameterControlHooks{});
        gf_installAppHooks(AppHooks{});
        if (gf_isLogOpen())
            gf_closeLog();
        // Clearing the exit state lets the next test begin from an idle exit.
        apptest::resetExitState();
        apptest::resetAllSettings();
        apptest::resetWindowState();
    }

    // Writes a parameters file that holds only the position. The folder is created first, because
    // a fresh temporary folder has none. For example, writePosition(500, 60) stores MAIN_WINDOW_X
    // as "500".
    void writePosition(int x, int y)
    {
        fs::create_directories(g_dataFolder);
        testsupport::writeFile(g_parametersPath,
                               fmt::format("<?xml version=\"1.0\"?>\n<parameters>\n"
                                           "<parameter name=\"MAIN_WINDOW_X\" value=\"{}\"/>\n"
                                           "<parameter name=\"MAIN_WINDOW_Y\" value=\"{}\"/>\n</parameters>\n",
                                           x, y));
    }
    // Returns the setting's stored text, or nothing if it is absent, so a test compares it with
    // strings such as "400".
    static std::optional<std::string> stored(const std::string& name) { return apptest::storedSetting(name); }
    // Runs the entry's window on a thread of its own until the start-up has
    // brought the settings into the controls.
    void start()
    {
        // initInstance blocks in the window's loop until that loop returns an exit code, so it
        // runs on its own async thread.
        loop = std::async(std::launch::async, [this] { return initInstance(window, procedure); });
        // An enabled MAX_LIVE control is taken as the sign that the start-up reached the controls.
        ASSERT_TRUE(waitFor([&] { return window.isEnabled(MAX_LIVE.controlId()); }));
        ASSERT_TRUE(waitFor([] { return runningThreads.load() == 0; }));
    }
    // Posts app2, which these tests use as the final close. It allows five seconds, and get() both
    // returns the exit code and leaves `loop` invalid for TearDown.
    int finish()
    {
        window.post(ui::Message{ui::MessageKind::app2, 0});
        EXPECT_EQ(loop.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return loop.get();
    }
};

} // namespace

// Positions of ±30000 are replaced on opening by the default 400,20, and the default is written
// back to the settings.
TEST_F(EntryTest, positionsAtTheLimitsAreReplacedByTheDefaultAndSaved)
{
    for (const auto& [x, y] : {std::pair{30000, -30000}, std::pair{-30000, 30000}}) {
        SCOPED_TRACE(x);
        writePosition(x, y);
        std::promise<bool> opened;
        // The window is created and checked on a thread of its own. The promise hands the creation
        // result back while the frame checks run there.
        std::thread thread([&] {
            ui::HeadlessWindow w;
            opened.set_value(lf_createMainWindow(w, procedure));
            EXPECT_EQ(w.frame().left, 400);
            EXPECT_EQ(w.frame().top, 20);
            // Cleared before `w` leaves scope, so the global never points at a destroyed window.
            mainWindowObject.mainWindow.store(nullptr);
        });
        EXPECT_TRUE(opened.get_future().get());
        thread.join();
        EXPECT_EQ(stored("MAIN_WINDOW_X"), "400");
        EXPECT_EQ(stored("MAIN_WINDOW_Y"), "20");
    }
}

// A fresh temporary folder has no data folder, and start() must create it. With no file,
// LATERAL_RANGE shows its default of 40, and manualRange matches it.
TEST_F(EntryTest, withoutParametersTheWindowOpensAtTheDefaultAndTheDataFolderIsMade)
{
    ASSERT_FALSE(fs::exists(g_dataFolder));
    start();
    EXPECT_EQ(window.frame().left, 400);
    EXPECT_EQ(window.frame().top, 20);
    EXPECT_TRUE(fs::is_directory(g_dataFolder));
    EXPECT_EQ(window.text(LATERAL_RANGE.controlId()), "40") << "the start message loaded the settings";
    EXPECT_EQ(manualRange.load(), 40);
    EXPECT_EQ(finish(), 0);
}

TEST_F(EntryTest, closeBoxOnlyAsksForTheExitAndTheFinalCloseSavesThePosition)
{
    writePosition(500, 60);
    start();
    EXPECT_EQ(window.frame().left, 500);

    // flush() runs the queued click on the window before the status text is read.
    window.clickCloseBox();
    ASSERT_TRUE(window.flush());
    {
        std::lock_guard lock(mainWindowObject.statusMutex);
        EXPECT_EQ(mainWindowObject.statusText, "Close window button clicked, closing Norvane_P3D ...");
    }
    const auto exits = apptest::exitRequests();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].reason, ExitReason::USER_CLOSED_SIM);
    // A zero wait that times out shows that initInstance has not returned.
    EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the window stays";

    // Dragged far off the screen: the left edge is not kept, the top is.
    window.moveTo(-31000, 70);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(stored("MAIN_WINDOW_X"), "500");
    EXPECT_EQ(stored("MAIN_WINDOW_Y"), "70");
    EXPECT_FALSE(gf_isLogOpen()) << "the final close closes the log";
}

// The exit could not bring the final close to the window (no memory for the
// message) and ended the program itself: a final close that comes after it
// saves no position, keeps the log open for the end and leaves the window.
TEST_F(EntryTest, aFinalCloseAfterTheExitGaveUpIsNotTaken)
{
    // Every post to the window throws bad_alloc, so the exit cannot hand the final close to the
    // window.
    struct NoWindowMessage : ExitServices {
        bool postToWindow(WindowMessage) override { throw std::bad_alloc(); }
    };
    writePosition(500, 60);
    start();
    std::mutex mutex;
    std::vector<std::pair<int, EndWithoutWindow>> ends;
    // The exit calls this from its own thread, so each end is recorded under the mutex.
    gf_installEndWithoutWindow([&](int code, EndWithoutWindow why) {
        std::lock_guard lock(mutex);
        ends.emplace_back(code, why);
    });
    gf_installExitServices(std::make_shared<NoWindowMessage>());
    ASSERT_TRUE(gf_beginExit(ExitReason::USER_CLOSED_SIM, 0));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(mutex);
        return !ends.empty();
    })) << "the exit never ended the program without the window";
    ASSERT_TRUE(waitFor([] { return runningThreads.load() == 0; }));
    // Installed only after the threads have ended, so the throwing services are never replaced
    // while in use.
    gf_installExitServices(nullptr);
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].first, kExitSystemError);
        EXPECT_EQ(ends[0].second, EndWithoutWindow::exitFailed);
    }

    // A move and an app2 after the exit gave up must leave the stored 500/60, the open log and the
    // running loop as they were.
    window.moveTo(700, 80);
    window.post(ui::Message{ui::MessageKind::app2, 0});
    ASSERT_TRUE(window.flush());
    EXPECT_EQ(loop.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the window stays";
    EXPECT_EQ(stored("MAIN_WINDOW_X"), "500");
    EXPECT_EQ(stored("MAIN_WINDOW_Y"), "60");
    EXPECT_TRUE(gf_isLogOpen()) << "the end without the window closes the log, not the late final close";
}

TEST_F(EntryTest, everyStartMessageRunsAFreshStartUp)
{
    std::atomic<int> starts{0};
    // Counts each run of the start-up body. The first run comes from initInstance itself, and the
    // second must come from the posted app1.
    gf_installStartUpBody([&] { ++starts; });
    loop = std::async(std::launch::async, [this] { return initInstance(window, procedure); });
    ASSERT_TRUE(waitFor([&] { return starts.load() == 1; }));
    window.post(ui::Message{ui::MessageKind::app1, 0});
    ASSERT_TRUE(waitFor([&] { return starts.load() == 2; }));
    // The counting body is removed before finish, so the final close runs with the normal
    // start-up.
    gf_installStartUpBody({});
    EXPECT_EQ(finish(), 0);
}

// At its default size the window shows every setting it names, a default
// value too ("max live:" with 300 in parameters.xml), and every control lies
// inside it: the install path's field is asked for far wider.
TEST_F(EntryTest, theWindowShowsEverySettingItNamesInsideItsDefaultSize)
{
    // Stores a non-default MAX_LIVE and a long install path, so both fields must show stored text.
    fs::create_directories(g_dataFolder);
    testsupport::writeFile(g_parametersPath, "<?xml version=\"1.0\"?>\n<parameters>\n"
                                             "<parameter name=\"MAX_LIVE\" value=\"300\"/>\n"
                                             "<parameter name=\"SIM_INSTALL_PATH\" value=\"/opt/p3d/Prepar3D v5/\"/>\n"
                                             "</parameters>\n");
    start();
    EXPECT_EQ(window.text(MAX_LIVE.controlId()), "300");
    EXPECT_EQ(window.text(SIM_INSTALL_PATH.controlId()), "/opt/p3d/Prepar3D v5/");
    // The window's default size. For every control, the left, right and bottom edges are checked
    // against it.
    const ui::Rect inside{0, 0, kMainWindowWidth, kMainWindowHeight};
    for (const ui::ControlState& control : window.controls()) {
        SCOPED_TRACE(control.id);
        EXPECT_GE(control.rect.left, inside.left);
        EXPECT_LE(control.rect.right, inside.right);
        EXPECT_LE(control.rect.bottom, inside.bottom);
    }
    // The install path's right edge must come within 20 of the window's width.
    EXPECT_GT(window.control(SIM_INSTALL_PATH.controlId())->rect.right, kMainWindowWidth - 20)
        << "as wide as the window lets it be";
    EXPECT_EQ(finish(), 0);
}
