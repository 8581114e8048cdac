#pragma once
// Keeps a window on its screen's available area: a window larger than the
// area is made smaller (not below what fits), then moved inside it. A
// window centred on a larger one, or centred on a small screen at a high
// scale, would otherwise start partly off the screen.

class QWidget;

namespace qx740 {

void KeepOnScreen(QWidget* window);

// Lets KeepOnScreen act each time window is shown (a dialog that places
// itself, such as the file dialog).
void KeepOnScreenWhenShown(QWidget* window);

}  // namespace qx740
