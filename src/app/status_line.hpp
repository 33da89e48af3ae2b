#pragma once
// The status band at the bottom of the main window: a status line that clears
// itself after 25 seconds of running flight, and an error line that turns the
// band red and blocks later status lines until it is cleared. The functions
// every thread calls are gf_showStatus, gf_clearStatus, gf_showError,
// gf_clearError and gf_logException of foundation/app_hooks.hpp; the window
// fills in their implementations here.

#include "foundation/app_hooks.hpp"

#include <chrono>

// Puts this window's status line, error line and exception reporter into the hooks.
void gf_fillStatusLineHooks(AppHooks& hooks);

// The clock a line to act on is held by; tests put their own in (null: the
// steady clock again).
using StatusLineNow = std::chrono::steady_clock::time_point (*)();
void gf_setStatusLineNow(StatusLineNow now);
// The painter, statusMutex held, each time it paints the band: a line to act
// on said before the band was first painted is seen from now on.
void gf_bandPaintedLocked();

// Once per second of running flight (main loop): advances the status clock
// and clears a status line that has been shown for 25 seconds.
void gf_tickStatusClock();
// A restart puts the clock back to 0.
void gf_resetStatusClock();

// Without a window nobody sees the status band: every status and error line
// then also goes to standard error, and an error that leaves the program
// nothing to do ends it. Set at start, before any other thread, and again
// when the display goes away.
void gf_setWindowless(bool windowless);
bool gf_windowless();
// Called after the error line of an error that leaves the program nothing to
// do until the user mends something outside it. With a window the program
// waits for the user; without one nobody would see it wait, so it says so and
// ends with the user-error code.
void gf_nothingLeftToDo();

// At the end of the program: standard error says why (the error line, else
// the status line, or for an end with 0 the close and who asked for it), as
// the window that said it is gone, or, without a window, as its last line;
// an end without a window for a user's error has said so already, and a
// closing line that is the terminal's last says it too. A file or folder
// still not saved (LastingLine::notSaved) is named in that line in any case.
void gf_sayWhyEnded(int code);
// The status line of a close the user asked for ("{why}, closing ..."): the
// end's last line names the same why.
void gf_showClosingStatus(std::string_view why, bool log);
