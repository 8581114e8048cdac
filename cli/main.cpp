/*
 * Calls the dump protection first, before Run handles arguments or secrets.
 */
#include "cli/app.h"
#include "support/no_core_dump.h"

int main(int argc, char** argv) {
  qx740::KeepSecretsOutOfDumps();
  return qx740::cli::Run(argc, argv);
}
