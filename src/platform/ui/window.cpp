/*
 * Implements the part of the window shared by every backend: a model of the controls, a
 * first-in-first-out queue of messages and posted calls, one invalid rectangle and a topmost flag,
 * all guarded by m_mutex, which any thread may change before calling wake(). run(), on the window
 * thread, drains the queue, then copies out the changed controls, the topmost change and the
 * invalid region under the lock and passes them to the backend hooks outside it, so native work
 * never holds m_mutex. open() must come first, on the thread that then creates the controls and
 * calls run(). Close signals reach the window through the token in m_signalToken.
 */
#include "platform/ui/window.hpp"

#include "platform/close_signals.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <future>
#include <stdexcept>

namespace ui {

Window::~Window()
{
    releaseSignals();
}

void Window::releaseSignals()
{
    // exchange(0) hands each token to dropCloseSignalReceiver only once, although both the
    // backend's destructor and ~Window call this.
    platform::dropCloseSignalReceiver(m_signalToken.exchange(0));
}

void Window::closeOnSignals(std::function<void(int signal)> receiver)
{
    if (receiver) {
        m_signalToken.store(platform::setCloseSignalReceiver(std::move(receiver)));
        return;
    }
    // The signal's number tells this close from the close box's.
    m_signalToken.store(platform::setCloseSignalReceiver(
        [this](int signal) { post(Message{MessageKind::close, signal}); }));
}

bool Window::isWindowThread() const
{
    // m_windowThread is written under the lock in open(); before that it holds a default id that
    // matches no running thread, so every caller is refused.
    std::lock_guard lock(m_mutex);
    return m_windowThread == std::this_thread::get_id();
}

void Window::requireWindowThread(const char* what) const
{
    // Misuse throws, e.g. "Window::run must run on the window thread".
    if (!isWindowThread())
        throw std::logic_error(std::string(what) + " must run on the window thread");
}

bool Window::open(const WindowSpec& spec, WindowProcedure& procedure)
{
    {
        std::lock_guard lock(m_mutex);
        // Spec, procedure and thread are set before openNative, since the hooks and the create
        // handler read spec() and create controls that require the window thread.
        m_spec = spec;
        m_procedure = &procedure;
        m_windowThread = std::this_thread::get_id();
    }
    // On failure no create message is sent and nothing is shown.
    if (!openNative(spec))
        return false;
    dispatch(Message{MessageKind::create, 0});
    bool topmost = false;
    {
        std::lock_guard lock(m_mutex);
        topmost = m_topmost;
        m_topmostChanged = false;
    }
    showNative();
    if (topmost)
        applyTopmost(true);
    return true;
}

void Window::dispatch(const Message& message)
{
    // Before open() sets the procedure, messages are dropped.
    if (m_procedure)
        m_procedure->onMessage(*this, message);
}

bool Window::hasWorkLocked() const
{
    // waitForWork's predicate and hasWork share this test.
    return !m_queue.empty() || !m_changed.empty() || !m_invalid.empty() || m_topmostChanged;
}

bool Window::hasWork() const
{
    std::lock_guard lock(m_mutex);
    return hasWorkLocked();
}

void Window::waitForWork()
{
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups and a wake that came before the wait: work queued
    // earlier is seen without a notify.
    m_cv.wait(lock, [this] { return hasWorkLocked(); });
}

void Window::wake()
{
    // Callers change the state under the lock before this, so the woken waiter's predicate sees
    // the change.
    m_cv.notify_all();
}

int Window::run()
{
    requireWindowThread("Window::run");
    for (;;) {
        waitForWork();
        // Messages first, in order; painting only when none is waiting, as a
        // paint message comes last in a Win32 queue.
        for (;;) {
            QueueItem item;
            {
                std::lock_guard lock(m_mutex);
                // The lock is held only to pop one item; the item runs unlocked, so a call or
                // handler may post, change controls or invalidate without deadlock.
                if (m_queue.empty())
                    break;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            if (item.call) {
                item.call();
            } else if (item.message.kind == MessageKind::quit) {
                // Quit returns at once: items queued after it never run, and changes since the
                // last pass are neither synced nor painted.
                return item.message.value;
            } else {
                dispatch(item.message);
            }
        }
        std::vector<ControlState> changed;
        Rect invalid;
        bool topmostChanged = false;
        bool topmost = false;
        {
            std::lock_guard lock(m_mutex);
            // Copies each control's current state, so several changes to one control since the
            // last pass reach the backend as one sync with the latest values.
            for (ControlId id : m_changed)
                if (const auto* state = findLocked(id))
                    changed.push_back(*state);
            m_changed.clear();
            invalid = m_invalid;
            m_invalid = Rect{};
            topmostChanged = m_topmostChanged;
            topmost = m_topmost;
            m_topmostChanged = false;
        }
        // Controls are synced and topmost applied before the paint.
        if (!changed.empty())
            syncControls(changed);
        if (topmostChanged)
            applyTopmost(topmost);
        // m_invalid is one Rect, so every invalidation since the last pass reaches a single
        // paintNative as their united rectangle.
        if (!invalid.empty())
            paintNative(invalid);
    }
}

ControlState* Window::findLocked(ControlId id)
{
    // Linear search in creation order; ids are unique because addControl refuses duplicates.
    auto it = std::find_if(m_controls.begin(), m_controls.end(), [id](const ControlState& c) { return c.id == id; });
    return it == m_controls.end() ? nullptr : &*it;
}

const ControlState* Window::findLocked(ControlId id) const
{
    auto it = std::find_if(m_controls.begin(), m_controls.end(), [id](const ControlState& c) { return c.id == id; });
    return it == m_controls.end() ? nullptr : &*it;
}

void Window::addControl(ControlState state, EditProcedure procedure)
{
    requireWindowThread("creating a control");
    {
        std::lock_guard lock(m_mutex);
        // A duplicate throws before anything is stored, so neither the model nor the native side
        // changes.
        if (findLocked(state.id))
            throw std::logic_error("control id " + std::to_string(state.id) + " exists already");
        m_controls.push_back(state);
    }
    // Only fields given a procedure get an entry; runEditProcedure answers false for the others.
    if (procedure)
        m_editProcedures.emplace_back(state.id, std::move(procedure));
    // The native hook runs after the lock is released.
    nativeControlCreated(state);
}

void Window::createCheckBox(ControlId id, const Rect& rect, bool checked)
{
    ControlState state;
    state.id = id;
    state.kind = ControlKind::checkBox;
    state.rect = rect;
    state.checked = checked;
    state.enabled = true;
    addControl(std::move(state), {});
}

void Window::createButton(ControlId id, std::string_view label, const Rect& rect, bool enabled)
{
    ControlState state;
    state.id = id;
    state.kind = ControlKind::button;
    state.rect = rect;
    state.text = std::string(label);
    state.enabled = enabled;
    addControl(std::move(state), {});
}

void Window::createEdit(ControlId id, const Rect& rect, bool enabled, EditProcedure procedure)
{
    ControlState state;
    state.id = id;
    state.kind = ControlKind::edit;
    state.rect = rect;
    state.enabled = enabled;
    addControl(std::move(state), std::move(procedure));
}

std::optional<ControlState> Window::control(ControlId id) const
{
    std::lock_guard lock(m_mutex);
    if (const auto* state = findLocked(id))
        return *state;
    return std::nullopt;
}

std::vector<ControlState> Window::controls() const
{
    std::lock_guard lock(m_mutex);
    return m_controls;
}

void Window::markChangedLocked(ControlId id)
{
    // A control appears at most once per pass; two setText calls and a setEnabled on one id leave
    // one entry.
    if (std::find(m_changed.begin(), m_changed.end(), id) == m_changed.end())
        m_changed.push_back(id);
}

bool Window::setEnabled(ControlId id, bool enabled)
{
    {
        std::lock_guard lock(m_mutex);
        auto* state = findLocked(id);
        if (!state)
            return false;
        state->enabled = enabled;
        markChangedLocked(id);
    }
    // Waking after the lock is released lets the window thread take the mutex at once.
    wake();
    return true;
}

bool Window::setChecked(ControlId id, bool checked)
{
    {
        std::lock_guard lock(m_mutex);
        auto* state = findLocked(id);
        if (!state)
            return false;
        state->checked = checked;
        markChangedLocked(id);
    }
    wake();
    return true;
}

bool Window::setText(ControlId id, std::string_view text)
{
    if (!isValidUtf8(text))
        return false;
    {
        std::lock_guard lock(m_mutex);
        auto* state = findLocked(id);
        if (!state)
            return false;
        state->text = std::string(text);
        markChangedLocked(id);
    }
    wake();
    return true;
}

void Window::storeTypedText(ControlId id, std::string text)
{
    std::lock_guard lock(m_mutex);
    // Neither marked changed nor woken, since the native control already shows this text; an
    // unknown id is ignored.
    if (auto* state = findLocked(id))
        state->text = std::move(text);
}

std::optional<ControlState> Window::takeChange(ControlId id)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_changed.begin(), m_changed.end(), id);
    // The id is removed from the pending list, so the next pass of run() does not sync it again.
    if (it == m_changed.end())
        return std::nullopt;
    m_changed.erase(it);
    if (const auto* state = findLocked(id))
        return *state;
    return std::nullopt;
}

std::string Window::text(ControlId id) const
{
    std::lock_guard lock(m_mutex);
    const auto* state = findLocked(id);
    return state ? state->text : std::string();
}

bool Window::isChecked(ControlId id) const
{
    std::lock_guard lock(m_mutex);
    const auto* state = findLocked(id);
    return state && state->checked;
}

bool Window::isEnabled(ControlId id) const
{
    std::lock_guard lock(m_mutex);
    const auto* state = findLocked(id);
    return state && state->enabled;
}

bool Window::runEditProcedure(ControlId id, char32_t key)
{
    for (auto& [editId, procedure] : m_editProcedures)
        if (editId == id)
            return procedure && procedure(*this, id, key);
    return false;
}

void Window::post(const Message& message)
{
    {
        std::lock_guard lock(m_mutex);
        // An empty call marks a plain message; run() tells the items apart by it.
        m_queue.push_back(QueueItem{message, {}});
    }
    wake();
}

void Window::postCall(std::function<void()> function)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(QueueItem{Message{}, std::move(function)});
    }
    wake();
}

void Window::invalidate(const Rect& rect)
{
    // An empty rectangle changes no region, reaches no invalidated hook and wakes nothing.
    if (rect.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_invalid = m_invalid.united(rect);
    }
    // The hook gets each rectangle separately, even one already inside the united region.
    invalidated(rect);
    wake();
}

void Window::invalidateAll()
{
    // m_spec is read without the lock; open() sets it before any backend hook runs.
    invalidate(Rect{0, 0, m_spec.width, m_spec.height});
}

void Window::setTopmost(bool topmost)
{
    {
        std::lock_guard lock(m_mutex);
        m_topmost = topmost;
        // The flag is set even when the value is unchanged, so applyTopmost runs again on the next
        // pass.
        m_topmostChanged = true;
    }
    wake();
}

bool Window::isTopmost() const
{
    std::lock_guard lock(m_mutex);
    return m_topmost;
}

std::optional<RgbImage> Window::capture(std::chrono::milliseconds timeout)
{
    // On the window thread a posted call could not run while this waits, so the capture is done
    // directly.
    if (isWindowThread())
        return captureNative();
    auto promise = std::make_shared<std::promise<std::optional<RgbImage>>>();
    auto future = promise->get_future();
    // The shared promise outlives a wait that timed out; the call still runs later and its result
    // is dropped.
    postCall([this, promise] { promise->set_value(captureNative()); });
    if (future.wait_for(timeout) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

} // namespace ui
