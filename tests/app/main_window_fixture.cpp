/*
 * Records each exit request in a mutex-guarded list instead of ending the process, clears the main
 * window's status and lasting lines, and opens the main window headless on a thread of its own for
 * each MainWindowTest. installHooks installs the main window hooks, swaps only requestExit for the
 * recorder and empties the list. SetUp calls installHooks, then resets the status line, then opens
 * the window. TearDown closes the window and clears both window pointers.
 */
#include "main_window_fixture.hpp"

namespace apptest {

namespace {

std::mutex g_exitMutex;
std::vector<ExitRequest> g_exits;

void lf_recordExit(ExitReason reason, int seconds)
{
    std::lock_guard lock(g_exitMutex);
    g_exits.push_back(ExitRequest{reason, seconds});
}

} // namespace

std::vector<ExitRequest> exitRequests()
{
    std::lock_guard lock(g_exitMutex);
    // Returns a copy taken under the lock, so the caller can read it while the recorder may still
    // push to the list from another thread.
    return g_exits;
}

void clearExitRequests()
{
    std::lock_guard lock(g_exitMutex);
    g_exits.clear();
}

void installHooks()
{
    gf_installMainWindowHooks();
    AppHooks hooks = gf_appHooks();
    // Every other hook stays as gf_appHooks returned it, so only the exit path is redirected to
    // the list.
    hooks.requestExit = lf_recordExit;
    gf_installAppHooks(hooks);
    clearExitRequests();
}

void resetStatusLine()
{
    auto& o = mainWindowObject;
    {
        std::lock_guard lock(o.statusMutex);
        o.statusText.clear();
        o.errorText.clear();
        o.errorBand.clear();
        o.errorHints.clear();
        o.statusClock = 0;
        o.statusShownAt = 0;
        o.actOnLines.clear();
        o.bandPainted = false;
    }
    // Each lasting line is ended as well, so a line left over from an earlier test does not stay
    // in the band.
    for (LastingLine kind : {LastingLine::simulatorWait, LastingLine::feedSilent, LastingLine::notSaved})
        gf_endLasting(kind);
}

ui::WindowSpec mainWindowSpec()
{
    return ui::WindowSpec{"Norvane_P3D", 400, 20, kMainWindowWidth, kMainWindowHeight, ui::rgb(0, 0, 0)};
}

void TestWindowProcedure::onMessage(ui::Window& window, const ui::Message& message)
{
    currentWindow.store(&window);
    if (message.kind == ui::MessageKind::create)
        lf_onCreate(window);
    else if (message.kind == ui::MessageKind::command && onCommand)
        onCommand(message.value);
}

void MainWindowTest::SetUp()
{
    installHooks();
    resetStatusLine();
    busy = false;
    // The pointer is stored before the window opens, and TearDown clears it only after the window
    // is closed.
    mainWindowObject.mainWindow.store(&window);
    ASSERT_TRUE(testsupport::openOnThread(window, mainWindowSpec(), procedure, windowThread));
}

void MainWindowTest::TearDown()
{
    testsupport::closeOnThread(window, windowThread);
    mainWindowObject.mainWindow.store(nullptr);
    currentWindow.store(nullptr);
}

} // namespace apptest
