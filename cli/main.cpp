#include "cli/app.h"

int main(int argc, char** argv) {
  return qx740::cli::Run(argc, argv);
}
