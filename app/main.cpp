// qx740-config: the desktop tool that sets up the QX740 print server.

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/information_options.h"
#include "protocol/link.h"
#include "support/app_path.h"
#include "support/no_core_dump.h"
#include "ui/main/f_main.h"

int main(int argc, char* argv[]) {
  if (const std::optional<int> code = qx740::app::AnswerInformationOptions(argc, argv)) {
    return *code;
  }
  qx740::KeepSecretsOutOfDumps();
  QApplication application(argc, argv);
  // Without the announcement port (another copy of the tool holds it, say)
  // the error report has been shown and there is no window.
  const std::unique_ptr<Tmain> window = Tmain::Create();
  if (!window) return EXIT_FAILURE;
  // Installed or portable, the log pane says which files the window uses.
  for (const QString& line : qx740::DescribeFileLayout(qx740::CurrentFileLayout())) {
    window->PutMsg(line);
  }
  // Every command to the box goes over the window's USB link.
  qx740::SetCommandLink(window.get());
  window->show();
  const int code = application.exec();
  qx740::SetCommandLink(nullptr);
  return code;
}
