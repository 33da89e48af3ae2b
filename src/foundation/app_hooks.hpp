#pragma once
// The few services of the application shell that every subsystem calls: the
// status and error lines, exit requests and the shared exception reporter.
// They are declared here, low, and the shell installs its implementations at
// start, so no lower library ever links against the shell. Until then the
// calls only write to the log.

#include <string_view>

enum class ExitReason : int {
    NOT_YET_SET = 0,
    SIM_WAS_CLOSED = 1,
    RESTART = 2,
    RESTART_IPP = 3,
    USER_CLOSED_SIM = 4,
    SYSTEM_ERROR = 5,
    // An error that leaves the program nothing to do and nobody to see it wait
    // (no window): the program ends.
    USER_ERROR = 6,
};

// "NOT_YET_SET", "SIM WAS CLOSED", "RESTART", "RESTART_IPP", "USER CLOSED SIM", "SYSTEM ERROR", "USER ERROR".
const char* gf_exitReasonText(ExitReason reason);

// With log set, a non-empty text also goes to the log.
void gf_showStatus(std::string_view text, bool log = false);
void gf_clearStatus();
// A status line, logged, for a fault whose error line follows and names it
// with its cause and remedy: the window shows it until then, the terminal of
// a program without a window gets the error line alone.
void gf_showStatusBeforeError(std::string_view text);
void gf_showError(std::string_view text);
void gf_clearError();
// A line meant for the user (how the program gets on, a file refused, a save
// that failed): always logged as given, without a window on standard error,
// with one in the status band as a status line; the log's marker is the
// log's alone.
void gf_logProgressLine(std::string_view text);
// A line the user must act on (an update server without a usable answer, a
// value refused in the user's file, a download cut, something not saved):
// said as gf_logProgressLine does, and with a window held in the band for at
// least 10 s from when the band first shows it, below the status lines that
// come meanwhile (the latest three such lines at most).
void gf_showStatusToActOn(std::string_view text);
// Conditions that last, in the order in which they hold the program up: the
// band shows every one held, a line each, below the status lines, for as
// long as it lasts; what does not fit the band is counted there and is in
// the log.
enum class LastingLine : int {
    simulatorWait = 0,
    feedSilent = 1,
    // Something the user expects kept is not written: the program's last
    // line names each one still not saved then (its key, a path).
    notSaved = 2,
};
// Says text as gf_logProgressLine does, and holds it as the condition kind,
// key (a path, a feed's name) until gf_endLasting; saying it again replaces
// the text.
void gf_sayLasting(LastingLine kind, std::string_view key, std::string_view text);
// The condition is over; nothing is said (its end has a line of its own
// where it needs one). An empty key ends every condition of the kind.
void gf_endLasting(LastingLine kind, std::string_view key = {});
// A progress line that says why the error this thread shows next comes: the
// error band shows it with that error. Lines of other threads, or of a step
// that ends without an error, never stand there.
void gf_logErrorCause(std::string_view text);
void gf_requestExit(ExitReason reason, int seconds);
// To be called inside a catch block: reports the exception in flight.
void gf_logException(std::string_view name);

struct AppHooks {
    void (*showStatus)(std::string_view, bool) = nullptr;
    void (*showStatusBeforeError)(std::string_view) = nullptr;
    void (*clearStatus)() = nullptr;
    void (*showError)(std::string_view) = nullptr;
    void (*clearError)() = nullptr;
    void (*logProgressLine)(std::string_view) = nullptr;
    void (*showStatusToActOn)(std::string_view) = nullptr;
    void (*logErrorCause)(std::string_view) = nullptr;
    void (*sayLasting)(LastingLine, std::string_view, std::string_view) = nullptr;
    void (*endLasting)(LastingLine, std::string_view) = nullptr;
    void (*requestExit)(ExitReason, int) = nullptr;
    void (*logException)(std::string_view) = nullptr;
};

// Installed once by the shell before any other thread starts; an empty hook
// falls back to logging.
void gf_installAppHooks(const AppHooks& hooks);
// The hooks installed so far (all empty before the first install), so that a
// layer can fill in its own and keep the others.
AppHooks gf_appHooks();
