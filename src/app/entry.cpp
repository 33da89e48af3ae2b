#include "app/entry.hpp"

#include "app/commands.hpp"
#include "app/controls.hpp"
#include "app/exit.hpp"
#include "app/main_window.hpp"
#include "app/main_window_paint.hpp"
#include "app/settings_into_controls.hpp"
#include "app/status_line.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "foundation/run_state.hpp"
#include "foundation/settings.hpp"
#include "foundation/terminal.hpp"
#include "foundation/thread_start.hpp"
#include "foundation/time.hpp"
#include "foundation/version.hpp"
#include "parking/save_airport_file.hpp"
#include "platform/close_signals.hpp"
#include "platform/folders.hpp"
#include "platform/terminal.hpp"
#include "platform/ui/fltk/fltk_window.hpp"
#include "platform/ui/headless_window.hpp"
#include "refdata/update_check.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tzo {

namespace {

using namespace std::chrono_literals;

constexpr int kReadyTries = 18;
constexpr auto kReadyWait = 50ms;

// The start-up thread holder: each start replaces (and detaches) the last one.
std::jthread startUpThread;

// Whether a signal's closing line was shown.
std::atomic<bool> g_signalShown{false};

std::mutex g_startUpMutex;
StartUpBody g_startUpBody;

StartUpBody lf_startUpBody()
{
    std::lock_guard lock(g_startUpMutex);
    if (g_startUpBody)
        return g_startUpBody;
    return gf_loadSettingsIntoControls;
}

void lf_startUpNRVX(StartUpBody body)
{
    const RunningThreadCount counted;
    try {
        body();
    } catch (...) {
        gf_logException("lf_startUpNRVX");
    }
}

// A stored limit value is a position the window never had (a window dragged
// off the screen records one): the default takes its place, saved.
void lf_resetLimitPosition(IntParameter& position)
{
    if (position.value() == position.min() || position.value() == position.max()) {
        position.setValue(position.defaultValue());
        gf_saveParameter(position);
    }
}

// The position after a close: the edge clamped, but never a limit itself;
// then the value held before stays.
void lf_storeClosingPosition(IntParameter& position, int edge, std::int32_t before)
{
    position.setValue(edge);
    gf_saveParameter(position);
    if (position.value() == position.min() || position.value() == position.max()) {
        position.setValue(before);
        gf_saveParameter(position);
    }
}

std::string lf_signalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT (Ctrl-C)";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP (terminal closed)";
    case SIGQUIT: return "SIGQUIT (Ctrl-\\)";
    default: return std::to_string(signal);
    }
}

std::string lf_usageText()
{
    return fmt::format(
        "usage: norvane [--headless]\n"
        "       norvane --help | -h     this text; nothing else is done\n"
        "\n"
        "{0} fills the simulator with RealTraffic's aircraft. Start it in its program folder, the one\n"
        "holding \"docs\" (else it stops with Error 41, leaving nothing there) and \"input\"; it writes\n"
        "Log.txt, \"output\" and \"airports\" there, and its settings to parameters.xml in the data folder ({0} below\n"
        "NORVANE_APPDATA, else $XDG_CONFIG_HOME or ~/.config).\n"
        "With --headless, or without a display, there is no window: the status and error lines, the\n"
        "state of the links and the aircraft counts go to standard error.\n"
        "Exit code: 0 closed (close box, Ctrl-C, SIGTERM, SIGHUP, the simulator or the display closing), 1 a\n"
        "system error (a port in use among them), 2 headless an error that leaves it nothing to do, 255\n"
        "another copy runs for this user, on its data folder or in its program folder. ./run.sh --help\n"
        "in the source folder says more: the environment variables, registry.ini and a run against the\n"
        "stand-ins.\n",
        kProgramName);
}

} // namespace

std::filesystem::path gf_instanceLockPath()
{
    return platform::runtimeFolder() / fmt::format("{}-{}.lock", kProgramName, ::getuid());
}

std::filesystem::path gf_dataFolderLockPath()
{
    std::filesystem::path lock = g_dataFolder;
    lock += ".lock";
    return lock;
}

namespace {

// `cause`: the system's words for a lock that cannot be taken. With
// ownOnly (a lock in the runtime folder, which may be /tmp) a file that is
// not the user's own is not used: another user could have made it first and
// hold it, and this copy would be told that it already runs.
InstanceGuard lf_takeLock(const std::filesystem::path& path, std::string& cause, bool ownOnly)
{
    // Never closed: the lock lives as long as the process. No link is
    // followed to a file somebody else chose.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        cause = std::generic_category().message(errno);
        return InstanceGuard::unavailable;
    }
    if (ownOnly) {
        if (std::string notOwn = platform::notOwnCause(fd); !notOwn.empty()) {
            ::close(fd);
            cause = "not this user's own: " + notOwn;
            return InstanceGuard::unavailable;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return InstanceGuard::taken;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return InstanceGuard::alreadyRunning;
    cause = std::generic_category().message(error);
    return InstanceGuard::unavailable;
}

// The program folder (the current folder) itself, locked by every copy that
// starts there, whoever runs it and wherever its data folder is: a second one
// would rotate the log under the first and overwrite its learned stands. No
// file is made for it. A folder that cannot be locked (not readable, a file
// system without locks) leaves the other locks to guard.
InstanceGuard lf_takeProgramFolderLock()
{
    const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return InstanceGuard::unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return InstanceGuard::taken;
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? InstanceGuard::folderInUse : InstanceGuard::unavailable;
}

// What to do about the locks, for the first cause that says.
std::string lf_lockRemedy(const InstanceLock& lock)
{
    for (const std::string* cause : {&lock.userCause, &lock.dataCause}) {
        if (cause->starts_with("not this user's own"))
            return "point XDG_RUNTIME_DIR at a folder of this user's own, or NORVANE_APPDATA at a writable one";
        if (*cause == std::generic_category().message(EMFILE) || *cause == std::generic_category().message(ENFILE))
            return "allow more open files (ulimit -n) and start it again";
        if (*cause == std::generic_category().message(EACCES) || *cause == std::generic_category().message(EROFS) ||
            *cause == std::generic_category().message(EPERM))
            return "make one of these folders writable for this user, or point XDG_RUNTIME_DIR or NORVANE_APPDATA "
                   "at one that is";
        if (*cause == std::generic_category().message(ENOSPC))
            return "free room on the disk and start it again";
        if (*cause == std::generic_category().message(ENOTDIR))
            return "move the file that stands where the folder should be, or point XDG_RUNTIME_DIR or "
                   "NORVANE_APPDATA at a folder";
    }
    return "mend what the causes say and start it again";
}

} // namespace

InstanceLock gf_takeSingleInstanceGuard(bool dataFolder)
{
    const std::filesystem::path runtime = gf_instanceLockPath();
    std::string userCause;
    const InstanceGuard user = lf_takeLock(runtime, userCause, true);
    if (user == InstanceGuard::alreadyRunning)
        return {InstanceGuard::alreadyRunning, runtime, {}, {}};
    // A run that leaves the data folder alone has nothing there to guard,
    // and without the runtime folder's lock nothing at all: it runs as taken.
    if (!dataFolder)
        return {InstanceGuard::taken, runtime, {}, {}};
    // Before the data folder's lock, which may make a file and folders: a
    // copy refused here leaves everything as it was.
    std::error_code noFolder;
    if (lf_takeProgramFolderLock() == InstanceGuard::folderInUse)
        return {InstanceGuard::folderInUse, std::filesystem::current_path(noFolder), {}, {}};
    // The runtime folder is the user's session's; a copy that sees another
    // one (or none) would otherwise share the data folder with this copy.
    const std::filesystem::path beside = gf_dataFolderLockPath();
    std::error_code ignored;
    std::filesystem::create_directories(beside.parent_path(), ignored);
    std::string dataCause;
    const InstanceGuard data = lf_takeLock(beside, dataCause, false);
    if (data == InstanceGuard::alreadyRunning)
        return {InstanceGuard::alreadyRunning, beside, {}, {}};
    if (user == InstanceGuard::unavailable && data == InstanceGuard::unavailable)
        return {InstanceGuard::unavailable, runtime, userCause, dataCause};
    return {InstanceGuard::taken, user == InstanceGuard::taken ? runtime : beside, userCause, {}};
}

void gf_installStartUpBody(StartUpBody body)
{
    std::lock_guard lock(g_startUpMutex);
    g_startUpBody = std::move(body);
}

void lf_startStartUp()
{
    try {
        startUpThread = gf_startThread<std::jthread>("The start-up", lf_startUpNRVX, lf_startUpBody());
        startUpThread.detach();
    } catch (const std::exception& e) {
        gf_showError(e.what());
        gf_requestExit(ExitReason::SYSTEM_ERROR, 0);
    }
}

void lf_finalClose(ui::Window& window)
{
    // Too late: the exit gave up waiting for this thread and ends the program.
    if (!gf_takeFinalClose())
        return;
    const ui::Rect frame = window.frame();
    const std::int32_t beforeX = MAIN_WINDOW_X.value();
    const std::int32_t beforeY = MAIN_WINDOW_Y.value();
    lf_storeClosingPosition(MAIN_WINDOW_X, frame.left, beforeX);
    lf_storeClosingPosition(MAIN_WINDOW_Y, frame.top, beforeY);
    gf_logLine(gf_utcTimeText());
    if (gf_isLogOpen()) {
        gf_flushLog();
        gf_closeLog();
    }
    window.postQuit(gf_exitCode());
}

// The window thread did not take the final close (it is blocked on a display
// that does not answer), or the exit could not post it. The window is left as
// it is (its position too); the rest of the final close is done here, and the
// process ends.
void lf_endWithoutWindow(int code, EndWithoutWindow why)
{
    // Whatever fails on the way (no memory for a line), the process ends.
    try {
        if (why == EndWithoutWindow::windowSilent) {
            const char* display = std::getenv("DISPLAY");
            gf_logProgressLine(fmt::format("The window does not answer (the display {} is frozen?): {} ends without it",
                                           display ? display : "", kProgramName));
        } else {
            gf_logProgressLine(fmt::format("The exit could not close the window: {} ends here", kProgramName));
        }
        gf_sayWhyEnded(code);
        gf_logLine(gf_utcTimeText());
    } catch (...) {
    }
    try {
        if (gf_isLogOpen()) {
            gf_flushLog();
            gf_closeLog();
        }
    } catch (...) {
    }
    std::fflush(nullptr);
    std::quick_exit(code);
}

// A close signal begins the exit on the signals' own thread, whatever the
// window thread does. The exit first, whatever becomes of the line; only a
// signal that is acted on says so, once (a second Ctrl-C, or one while the
// program ends anyway, adds nothing). The line is logged, unlike the close
// box's: nobody may have seen the terminal it came from.
void lf_closeBySignal(int signal)
{
    gf_beginExit(ExitReason::USER_CLOSED_SIM, 0, [signal] {
        if (!g_signalShown.exchange(true))
            // Logged, unlike the close box's line: nobody may have seen the
            // terminal the signal came from.
            gf_showClosingStatus(fmt::format("Signal {} received", lf_signalName(signal)), true);
    });
}

// Like a terminal that closed: nobody sees the window any more, so from here
// on the lines go to the terminal, and the program ends through its exit.
void lf_onDisplayGone()
{
    gf_setWindowless(true);
    const char* display = std::getenv("DISPLAY");
    gf_showClosingStatus(fmt::format("The display {} went away", display ? display : ""), true);
    gf_requestExit(ExitReason::USER_CLOSED_SIM, 0);
}

void MainWindowProcedure::onMessage(ui::Window& window, const ui::Message& message)
{
    currentWindow.store(&window);
    try {
        switch (message.kind) {
        case ui::MessageKind::create:
            lf_onCreate(window);
            break;
        case ui::MessageKind::close:
            // The window stays: the exit thread ends the program with the final close.
            if (message.value == ui::kCloseDisplayGone) {
                lf_onDisplayGone();
                break;
            }
            if (message.value != 0) {
                lf_closeBySignal(message.value);
                break;
            }
            gf_showClosingStatus("Close window button clicked", false);
            gf_requestExit(ExitReason::USER_CLOSED_SIM, 0);
            break;
        case ui::MessageKind::command:
            lf_onCommand(window, message.value);
            break;
        case ui::MessageKind::app1:
            lf_startStartUp();
            break;
        case ui::MessageKind::app2:
            lf_finalClose(window);
            break;
        case ui::MessageKind::quit:
            break;
        }
    } catch (...) {
        gf_logException("lf_wndProc");
    }
}

void MainWindowProcedure::onPaint(ui::Window& window, ui::Painter& painter)
{
    currentWindow.store(&window);
    try {
        lf_paintStatusWindow(painter);
    } catch (...) {
        mainWindowObject.paintDc = nullptr;
        gf_logException("lf_paintStatusWindow");
    }
}

bool lf_createMainWindow(ui::Window& window, ui::WindowProcedure& procedure)
{
    int tries = 0;
    while (!mainWindowObject.ready.load()) {
        if (++tries > kReadyTries)
            return false;
        std::this_thread::sleep_for(kReadyWait);
    }

    pugi::xml_document doc;
    if (gf_loadSettingsDocument(doc)) {
        MAIN_WINDOW_X.load(doc, false);
        MAIN_WINDOW_Y.load(doc, false);
        lf_resetLimitPosition(MAIN_WINDOW_X);
        lf_resetLimitPosition(MAIN_WINDOW_Y);
    }

    mainWindowObject.mainWindow.store(&window);
    const ui::WindowSpec spec{std::string(kProgramName), MAIN_WINDOW_X.value(), MAIN_WINDOW_Y.value(),
                              kMainWindowWidth, kMainWindowHeight, mainWindowObject.blackBrush};
    if (!window.open(spec, procedure)) {
        mainWindowObject.mainWindow.store(nullptr);
        return false;
    }
    return true;
}

int initInstance(ui::Window& window, ui::WindowProcedure& procedure)
{
    if (!lf_createMainWindow(window, procedure)) {
        gf_logLine("initInstance failed");
        gf_showError("initInstance failed: the main window cannot be made");
        return kExitSystemError;
    }
    std::error_code error;
    // A run outside the program's folder ends at its error and uses no data folder.
    const bool dataFolderUsed = !gf_settingsFileLeftAlone();
    if (dataFolderUsed && std::filesystem::exists(g_dataFolder, error) &&
        !std::filesystem::is_directory(g_dataFolder, error)) {
        // Every setting and catalogue lives below it: each save would fail on
        // its own, and none would say why.
        gf_showStatusToActOn(
            fmt::format("The data folder {} is a file, not a folder: move the file away", g_dataFolder.string()));
        return kExitSystemError;
    }
    if (dataFolderUsed && !std::filesystem::exists(g_dataFolder, error)) {
        // With its parents: an application-data folder moved by the
        // environment may not exist yet.
        std::filesystem::create_directories(g_dataFolder, error);
        if (error)
            gf_logLine(fmt::format("The data folder {} cannot be made: {}", g_dataFolder.string(), error.message()));
    }
    window.post(ui::Message{ui::MessageKind::app1, 0});
    window.closeOnSignals(lf_closeBySignal);
    return window.run();
}

int gf_programMain(int argc, char** argv)
{
    // Before anything else: a signal from here on ends the program through
    // its exit steps, and the terminal is taken while it is surely there.
    platform::fillClosedStandardStreams();
    try {
        platform::holdCloseSignals();
    } catch (const std::exception& e) {
        // Without it no signal would run the exit steps.
        std::fputs(fmt::format("{}: {}\n", kProgramName, e.what()).c_str(), stderr);
        return 1;
    }
    platform::prepareTerminal();

    // Before the guard and the log: asking how to run it, or asking wrongly,
    // touches nothing. A mistyped option is never taken for none: "--headles"
    // would open a window.
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--headless") {
            headless = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(lf_usageText().c_str(), stdout);
            return 0;
        } else {
            std::fputs(fmt::format("norvane: unknown option {}\n{}", argument, lf_usageText()).c_str(), stderr);
            return kExitUserError;
        }
    }

    // A folder without "docs" is not the program's: the start-up ends there
    // at its error, which the window or the terminal shows, and writes no
    // log into a folder the user did not mean, nor anything into the data
    // folder: the settings stay as the user has them.
    std::error_code notThere;
    const bool programFolder = std::filesystem::is_directory(g_docsFolder, notThere);
    if (!programFolder)
        gf_leaveSettingsFileAlone();
    else
        gf_holdSettingsSaves();
    const InstanceLock lock = gf_takeSingleInstanceGuard(programFolder);
    switch (lock.guard) {
    case InstanceGuard::alreadyRunning:
        gf_toTerminal(fmt::format("{} already runs for this user (lock file {})", kProgramName, lock.path.string()));
        return -1;
    case InstanceGuard::folderInUse:
        // Another user's copy, or this user's with another data folder: its
        // log and learned stands are in this folder too.
        gf_toTerminal(fmt::format("{} already runs in the program folder {} (whoever started it, with whichever "
                                  "data folder): a second copy there would overwrite its log and learned stands; "
                                  "end that one first, or start this one in a program folder of its own",
                                  kProgramName, lock.path.string()));
        return -1;
    case InstanceGuard::unavailable:
        // Two copies on one data folder overwrite each other's settings.
        gf_toTerminal(fmt::format("{} cannot make sure that it runs only once: neither {} ({}) nor {} ({}) can be "
                                  "locked: {}",
                                  kProgramName, gf_instanceLockPath().string(), lock.userCause,
                                  gf_dataFolderLockPath().string(), lock.dataCause, lf_lockRemedy(lock)));
        return 1;
    case InstanceGuard::taken:
        break;
    }

    try {
        if (programFolder)
            gf_openLog();
    } catch (const std::filesystem::filesystem_error& e) {
        // The earlier log cannot be kept: the same folder, the remedy for its cause.
        gf_toTerminal(fmt::format("The log cannot be opened: the earlier log {} cannot be kept as {}: {}",
                                  e.path1().string(), e.path2().string(),
                                  gf_logFileRemedy(e.path2(), e.code().value())));
        return 1;
    } catch (const std::exception& e) {
        gf_toTerminal(fmt::format("The log cannot be opened: {}", e.what()));
        return 1;
    }

    // Guarded by the lock beside the data folder instead: said, since the
    // user may look for the runtime folder's.
    if (!lock.userCause.empty() && gf_isLogOpen())
        gf_logLine(fmt::format("The lock file {} is not used ({}): {} keeps this copy the only one",
                               gf_instanceLockPath().string(), lock.userCause, lock.path.string()));

    gf_installMainWindowHooks();
    gf_installParkingSave();
    gf_installExitHook();
    gf_installEndWithoutWindow(lf_endWithoutWindow);
    gf_installCommandHandlers();
    gf_installUpdateCheck(gf_runUpdateCheck);

    int code = 0;
    {
        // Decided once, by the one open of the display: whether a window
        // shows also decides where the status and error lines go.
        std::string displayProblem;
        std::unique_ptr<ui::Window> window = ui::createWindow(headless, &displayProblem);
        gf_setWindowless(dynamic_cast<ui::HeadlessWindow*>(window.get()) != nullptr);
        if (!displayProblem.empty())
            gf_logProgressLine(fmt::format("{}: {} runs without a window", displayProblem, kProgramName));
        MainWindowProcedure procedure;
        code = initInstance(*window, procedure);
        // A close during the start keeps what the start learned; an error
        // leaves the settings file as it was. The one drop of a system
        // error's (its exit ends with 1); a user error's was dropped where it
        // was shown, as its window's close ends with 0.
        gf_endSettingsHold(code == 0);
        gf_sayWhyEnded(code);
        if (runningThreads.load() > 0 || gf_updateCheckRunning() || ui::displayOpenLeft()) {
            // Threads that outlived the exit's wait may still use the window,
            // the settings and the window's texts: nothing is destroyed under
            // them. The log is closed already.
            std::fflush(nullptr);
            std::quick_exit(code);
        }
        mainWindowObject.mainWindow.store(nullptr);
        currentWindow.store(nullptr);
    }
    return code;
}

} // namespace tzo
