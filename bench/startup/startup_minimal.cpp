// The yardstick for the tool's start: a minimal Qt Widgets window with a tab
// widget of four pages and a status bar, started the same way and ending at
// the same point (first expose).

#include <QApplication>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include "bench/startup/first_expose.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QuitOnFirstExpose quit;
  application.installEventFilter(&quit);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Minimal"));
  window.resize(598, 368);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* pages = new QTabWidget;
  for (const char* title :
       {"Device List", "Config Parameter", "Firmware update", "Remote printing"})
    pages->addTab(new QWidget, QString::fromLatin1(title));
  layout->addWidget(pages);
  auto* status = new QStatusBar;
  status->showMessage(QStringLiteral("Ready"));
  layout->addWidget(status);

  window.show();
  return application.exec();
}
