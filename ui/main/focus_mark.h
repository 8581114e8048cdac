#pragma once
// A list that has the focus and no row shows no current row, so nothing
// tells the operator where the keyboard is: it gets a focus frame of its
// own, drawn over its viewport after the list has painted.

class QAbstractItemView;

namespace qx740 {

void MarkFocusWhenEmpty(QAbstractItemView* view);

}  // namespace qx740
