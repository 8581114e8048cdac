// qx740-config: the desktop tool that sets up the QX740 print server.

#include <QApplication>

#include "protocol/link.h"
#include "ui/main/f_main.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  Tmain window;
  // Every command to the box goes over the window's USB link.
  qx740::SetCommandLink(&window);
  window.show();
  const int code = application.exec();
  qx740::SetCommandLink(nullptr);
  return code;
}
