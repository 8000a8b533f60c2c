/*
 * Turns the drawing layer's text notifications into ShownText records for tests, and judges
 * whether a record shows whole. The recorder installs one callback, which shares the record vector
 * with it through a shared_ptr, so the vector stays alive for the callback. Take moves the records
 * out, and the destructor removes the callback. Cut compares the ink rectangle first with the box
 * and then with the drawing surface.
 */
#include "ui_texts.h"

#include <QWidget>
#include <algorithm>
#include <sstream>

#include "drawing_internal.h"

namespace platform::testing {

namespace {

// QRect's right() and bottom() are inclusive, so one is added to print the corner just outside: a
// 10 x 5 rectangle at (0, 0) prints "(0, 0)-(10, 5)".
std::string Describe(const QRect& rc) {
    std::ostringstream out;
    out << "(" << rc.left() << ", " << rc.top() << ")-(" << rc.right() + 1 << ", "
        << rc.bottom() + 1 << ")";
    return out.str();
}

}  // namespace

std::string Cut(const ShownText& shown) {
    if (!shown.box.contains(shown.ink))
        return "its characters take " + Describe(shown.ink) + " of its box " + Describe(shown.box);
    // The surface's rectangle starts at (0, 0), so ink at a negative coordinate or beyond its size
    // counts as cut.
    if (!QRect(QPoint(0, 0), shown.surface).contains(shown.ink))
        return "its characters take " + Describe(shown.ink) + " of a surface of " +
               std::to_string(shown.surface.width()) + " x " +
               std::to_string(shown.surface.height());
    return {};
}

DrawnTextRecorder::DrawnTextRecorder() : m_texts(std::make_shared<std::vector<ShownText>>()) {
    ui::detail::WatchDrawnTexts([texts = m_texts](const ui::detail::DrawnText& drawn) {
        ShownText shown{drawn.text, drawn.box, drawn.ink, drawn.deviceSize, nullptr, {}, {}};
        // A widget's painter draws on the widget; its place in the window shows where it is.
        if (drawn.device != nullptr && drawn.device->devType() == QInternal::Widget) {
            auto* pWidget = static_cast<QWidget*>(const_cast<QPaintDevice*>(drawn.device));
            shown.pTopLevel = pWidget->window();
            const QPoint at = pWidget->mapTo(shown.pTopLevel, QPoint(0, 0));
            shown.boxInTopLevel = drawn.box.translated(at);
            shown.inkInTopLevel = drawn.ink.translated(at);
        }
        // Repeated paints of the same text in the same place are stored once. The comparison
        // leaves out the surface size and the ink's top-level position.
        const bool bSeen = std::any_of(texts->begin(), texts->end(), [&](const ShownText& t) {
            return t.text == shown.text && t.box == shown.box && t.ink == shown.ink &&
                   t.pTopLevel == shown.pTopLevel && t.boxInTopLevel == shown.boxInTopLevel;
        });
        if (!bSeen)
            texts->push_back(std::move(shown));
    });
}

DrawnTextRecorder::~DrawnTextRecorder() {
    // An empty function stops the notifications, so nothing is recorded after the recorder ends.
    ui::detail::WatchDrawnTexts({});
}

std::vector<ShownText> DrawnTextRecorder::Take() {
    std::vector<ShownText> texts;
    // The swap leaves the shared vector empty, so the next Take returns only texts drawn after
    // this one.
    texts.swap(*m_texts);
    return texts;
}

}  // namespace platform::testing
