#pragma once
// The keys by which Qt's tab widget turns pages (Ctrl+Tab, Ctrl+Shift+Tab,
// Ctrl+PgUp, Ctrl+PgDn; the tab bar's arrow keys and mouse wheel), under one
// rule per tab widget. Qt's own handling skips disabled pages only, so a
// hidden page could still be reached.

class QTabWidget;

namespace qx740 {

enum class PageKeys {
  VisiblePages,  // the keys move between the pages whose tabs are shown
  ButtonsOnly,   // the keys move nowhere: only the window's buttons turn pages
};

// Applies rule to the keys that reach tabs, from whichever of its controls
// has the focus.
void SetPageKeys(QTabWidget* tabs, PageKeys rule);

}  // namespace qx740
