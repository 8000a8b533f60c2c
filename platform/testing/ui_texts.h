// The texts that the layer's DrawTextW draws while a recorder lives, for tests outside the layer
// that check that every text of a window shows whole: inside the rectangle it was given and
// inside what it was drawn on.
#pragma once

#include <QRect>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace platform::testing {

struct ShownText {
    std::wstring text;
    // In the pixels of what the text was drawn on: a window's client area or a bitmap.
    QRect box;
    QRect ink;
    QSize surface;
    // The top-level window when the text went onto a window, with box and ink in its client
    // area too; null for a bitmap.
    QWidget* pTopLevel = nullptr;
    QRect boxInTopLevel;
    QRect inkInTopLevel;
};

// Why the text does not show whole: empty when its characters lie inside its box and on its
// surface.
std::string Cut(const ShownText& shown);

// Records from construction to destruction; one at a time, on the user-interface thread.
class DrawnTextRecorder {
  public:
    DrawnTextRecorder();
    ~DrawnTextRecorder();
    DrawnTextRecorder(const DrawnTextRecorder&) = delete;
    DrawnTextRecorder& operator=(const DrawnTextRecorder&) = delete;

    // Every text drawn since the last Take, each place once.
    std::vector<ShownText> Take();

  private:
    std::shared_ptr<std::vector<ShownText>> m_texts;
};

}  // namespace platform::testing
