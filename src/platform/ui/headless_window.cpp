/*
 * Implements the window without a display: opening and showing need no native window, and each
 * paint's calls and region and each invalidated rectangle are recorded under m_recordMutex so that
 * other threads can read them. Injected clicks and keys become calls posted to the window queue,
 * so they run on the window thread in order with other messages and see the control model as it
 * stands then. A key goes first to the field's procedure, then to the single-line edit rules, and
 * the result is stored in the model without a sync back.
 */
#include "platform/ui/headless_window.hpp"

#include "platform/text.hpp"

#include <future>
#include <utility>

namespace ui {

namespace {

// Enough for any test to look at; a long run without a reader stays bounded.
constexpr size_t kMaxInvalidations = 4096;

} // namespace

HeadlessWindow::~HeadlessWindow()
{
    // The base destructor calls this again; the token was exchanged to 0 here, so that second call
    // passes 0.
    releaseSignals();
}

bool HeadlessWindow::openNative(const WindowSpec&)
{
    // Nothing native is created, so opening cannot fail and open() always goes on to the create
    // message.
    return true;
}

void HeadlessWindow::showNative()
{
    m_shown = true;
    // A 300x200 spec queues Rect{0,0,300,200}, so the first pass of run() paints once.
    invalidateAll();
}

Rect HeadlessWindow::frame() const
{
    const auto& s = spec();
    std::lock_guard lock(m_recordMutex);
    // Until moveTo, the frame is at the spec's position; spec x=10, y=20, width=300, height=200
    // gives {10,20,310,220}.
    const Point origin = m_movedTo.value_or(Point{s.x, s.y});
    return Rect{origin.x, origin.y, origin.x + s.width, origin.y + s.height};
}

void HeadlessWindow::moveTo(int x, int y)
{
    std::lock_guard lock(m_recordMutex);
    m_movedTo = Point{x, y};
}

void HeadlessWindow::paintNative(const Rect& invalid)
{
    RecordingPainter painter;
    // The erase is recorded first, so the list starts with this fillRect even when there is no
    // procedure.
    painter.fillRect(Rect{0, 0, spec().width, spec().height}, spec().background);
    if (auto* proc = procedure())
        proc->onPaint(*this, painter);
    // The procedure paints outside the lock; only storing the result takes it, so a reader of
    // lastPaint never waits on the procedure.
    std::lock_guard lock(m_recordMutex);
    m_lastPaint = painter.takeCalls();
    m_lastPaintRegion = invalid;
    countPaint();
}

void HeadlessWindow::invalidated(const Rect& rect)
{
    std::lock_guard lock(m_recordMutex);
    // Rectangles past the cap are dropped, not merged; takeInvalidations empties the list and
    // recording resumes.
    if (m_invalidations.size() < kMaxInvalidations)
        m_invalidations.push_back(rect);
}

std::vector<PaintCall> HeadlessWindow::lastPaint() const
{
    std::lock_guard lock(m_recordMutex);
    return m_lastPaint;
}

std::vector<Rect> HeadlessWindow::takeInvalidations()
{
    std::lock_guard lock(m_recordMutex);
    // Hands back the list and leaves an empty one in a single locked step, so no rectangle is lost
    // or returned twice.
    return std::exchange(m_invalidations, {});
}

Rect HeadlessWindow::lastPaintRegion() const
{
    std::lock_guard lock(m_recordMutex);
    return m_lastPaintRegion;
}

void HeadlessWindow::click(ControlId id)
{
    postCall([this, id] {
        auto state = control(id);
        // A missing or disabled control and any edit field ignore the click; check boxes and
        // buttons both send command with their id.
        if (!state || !state->enabled || state->kind == ControlKind::edit)
            return;
        // Like a plain Win32 check box (not an automatic one), the click only
        // reports; the program sets the check mark itself.
        dispatch(Message{MessageKind::command, id});
    });
}

void HeadlessWindow::pressKey(ControlId id, char32_t key)
{
    postCall([this, id, key] {
        auto state = control(id);
        if (!state || !state->enabled || state->kind != ControlKind::edit)
            return;
        // A procedure that answers true takes the key entirely; the text and the model stay as
        // they were.
        if (runEditProcedure(id, key))
            return;
        // The field's own handling: a single-line edit takes printable
        // characters, deletes on backspace and ignores Enter.
        std::u32string text = decodeUtf8(state->text);
        // Backspace on an empty field leaves it empty and still stores it below.
        if (key == U'\b') {
            if (!text.empty())
                text.pop_back();
        } else if (key == U'\r' || key == U'\n' || key < 0x20 || key > 0x10FFFF || (key >= 0xD800 && key <= 0xDFFF)) {
            // Control keys and what is no character at all type nothing; a
            // surrogate would leave bytes that are not UTF-8 in the field.
            return;
        } else {
            text.push_back(key);
        }
        std::string utf8;
        for (char32_t cp : text)
            utf8 += gf_encodeUtf8(cp);
        // The model is updated without marking the control changed, so no syncControls follows.
        storeTypedText(id, std::move(utf8));
    });
}

void HeadlessWindow::typeText(ControlId id, std::string_view utf8)
{
    // Each code point is posted as its own pressKey; invalid bytes arrive as U+FFFD and are typed,
    // while a '\r' in the text types nothing unless the procedure takes it.
    for (char32_t cp : decodeUtf8(utf8))
        pressKey(id, cp);
}

void HeadlessWindow::clickCloseBox()
{
    // Value 0 tells the close box apart from a signal number or kCloseDisplayGone.
    post(Message{MessageKind::close, 0});
}

bool HeadlessWindow::flush(std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    // The queue is first in, first out, so the marker runs only after every earlier item; the
    // shared promise outlives a flush that already timed out.
    postCall([done] { done->set_value(); });
    // On the window thread the marker could not run while this waits, so the wait times out and
    // answers false.
    return future.wait_for(timeout) == std::future_status::ready;
}

std::u32string decodeUtf8(std::string_view text)
{
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC3 gives 2, 0xE2 gives 3, 0xF0 gives 4; a continuation
        // byte or 0xF8 and above gives 0.
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // A bad sequence costs one U+FFFD and one byte, and the next byte is tried as a new lead;
        // a truncated "\xE2\x82" at the end yields two U+FFFD.
        if (length == 0 || i + length > text.size() || !isValidUtf8(text.substr(i, length))) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // For C3 A9, cp starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
        char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

} // namespace ui
