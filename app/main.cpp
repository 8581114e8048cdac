// qx740-config: the desktop tool that sets up the QX740 print server.

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "protocol/link.h"
#include "ui/main/f_main.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Without the announcement port (another copy of the tool holds it, say)
  // the error report has been shown and there is no window.
  const std::unique_ptr<Tmain> window = Tmain::Create();
  if (!window) return EXIT_FAILURE;
  // Every command to the box goes over the window's USB link.
  qx740::SetCommandLink(window.get());
  window->show();
  const int code = application.exec();
  qx740::SetCommandLink(nullptr);
  return code;
}
