#pragma once
// The dispatch procedure: turns every message of the simulator into the
// program's state (flight running, the user aircraft, AI objects appearing
// and vanishing, answers to requests, the frame rhythm) and hands what the
// main loop must act on over as SimNotifications. Runs on the connection
// thread only.

#include "simconnect/sim_notifications.hpp"
#include "simconnect/sim_user_aircraft.hpp"
#include "simconnect/simconnect.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

// Aircraft announced by "ObjectAdded" whose data has not come yet; the
// connection thread's alone.
extern std::vector<std::uint32_t> addedObjectIds;

// Handed to SimConnect_CallDispatch; the context is not used. Handlers may
// throw tzo::UserErrorException, which ends the connection thread.
void lf_dispatch(SimConnectRecv* pData, std::uint32_t cbData, void* pContext);

// Every connection to the simulator belongs to one run of the link; a reset
// (a restart) begins the next. A connection thread of an earlier run may
// still hand over messages, or end its connection, after the reset: nothing
// of it counts for the new start.
std::uint64_t lf_linkRun();
// lf_dispatch for a message of a connection opened in that run; dropped when
// a reset came since.
void lf_dispatchOfLink(std::uint64_t run, SimConnectRecv* pData, std::uint32_t cbData);
// Runs step (the connection thread's own changes to the link's state) unless
// a reset came since the run; false when it did not run. A reset waits for a
// step or a message under way, so neither lands after it.
bool lf_onLinkOf(std::uint64_t run, const std::function<void()>& step);
// Held by a reset for its whole length: no message is handled meanwhile, and
// those of the runs before it are dropped from now on.
std::unique_lock<std::shared_mutex> lf_beginLinkReset();

// Internal to the layer.
void lf_reserveAddedObjects(std::size_t count);
void lf_resetDispatchState();
