/*
 * Scans the command line for the options that only print text and tells main whether to stop
 * there. Other arguments are neither rejected nor removed, so QApplication later receives argc and
 * argv unchanged.
 */
#include "app/information_options.h"

#include <cstdio>
#include <cstring>

namespace qx740::app {
namespace {

// Laid out for help2man: the first line is the synopsis, headings end with a
// colon, option lines start with two blanks.
constexpr const char* kHelp =
    "Usage: qx740-config [QT-OPTION...]\n"
    "Sets up QX740 print servers: the boxes that announce themselves on the network, the box\n"
    "attached by USB (version, printer, restart, wired network, WiFi wizard, firmware upload,\n"
    "remote printing), in Chinese or English.\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "  -platform NAME    any option of Qt applications, e.g. -platform offscreen\n"
    "\n"
    "Files:\n"
    "  Portable layout: when language_main.ini lies beside the executable, both files\n"
    "  are used there.\n"
    "\n"
    "  Installed layout: otherwise captions and messages (sections CHS and ENG) come\n"
    "  from qx740-config/language_main.ini in $XDG_DATA_HOME (~/.local/share), then in\n"
    "  each folder of $XDG_DATA_DIRS (/usr/local/share:/usr/share), and the settings\n"
    "  from $XDG_CONFIG_HOME/qx740-config/config.ini (~/.config): section SYSTEM,\n"
    "  keys LANGUAGE, MQTT_ID, DISPLAY_NAME, REMOTE. It is made when the language is\n"
    "  switched or remote-printing parameters are applied.\n"
    "\n"
    "  The log pane (double-click the status bar) names the two files in use.\n"
    "\n"
    "USB access:\n"
    "  The box (USB 0525:a4a8) is opened through libusb; the udev rule\n"
    "  60-qx740.rules gives the logged-in user access to it.\n"
    "\n"
    "Simulated boxes:\n"
    "  Boxes served by qx740-sim in $XDG_RUNTIME_DIR/qx740/boxes/ are listed after the\n"
    "  real ones.\n";

}  // namespace

// The first match from the left wins: "--version --help" prints only the version.
std::optional<int> AnswerInformationOptions(int argc, char** argv) {
  // Starts at 1 because argv[0] is the program name; with no arguments the loop is skipped.
  for (int i = 1; i < argc; ++i) {
    // Compares whole arguments without regard to position, so "-platform -h" also prints the help.
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      // fputs adds no newline; kHelp ends with its own.
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      // QX740_VERSION must be a string literal, since it is joined at compile time; puts adds the
      // newline.
      std::puts("qx740-config " QX740_VERSION);
      return 0;
    }
  }
  // Not 0: main tests whether a value is present, so even 0 would end the program.
  return std::nullopt;
}

}  // namespace qx740::app
