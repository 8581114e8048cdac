// The tool's start, step for step as app/main.cpp does it, ending once the
// main window is first on screen. With --any-port the announcement listener
// binds a free port instead of the boxes' one (for a machine where that port
// is taken); binding either costs the same.

#include <QApplication>
#include <cstring>

#include "bench/startup/first_expose.h"
#include "protocol/link.h"
#include "ui/main/f_main.h"

int main(int argc, char* argv[]) {
  const bool anyPort = argc > 1 && std::strcmp(argv[1], "--any-port") == 0;
  QApplication application(argc, argv);
  QuitOnFirstExpose quit;
  application.installEventFilter(&quit);
  if (anyPort) Tmain::SetAnnouncePortForTesting(0);

  std::unique_ptr<Tmain> window = Tmain::Create();
  if (!window) return 1;
  qx740::SetCommandLink(window.get());
  window->show();
  const int code = application.exec();
  qx740::SetCommandLink(nullptr);
  return code;
}
