// upload FILE...: firmware files to the box, one after another.

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/box_session.h"
#include "cli/commands.h"
#include "cli/context.h"
#include "cli/exit_codes.h"
#include "cli/field_checks.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/upload_progress.h"
#include "cli/upload_runner.h"
#include "protocol/firmware_file.h"
#include "protocol/link.h"
#include "protocol/records.h"

namespace qx740::cli {
namespace {

void RunUpload(const Context& context, const std::vector<std::string>& paths) {
  const auto files = LoadFirmwareFiles(paths);
  BoxSession session(context.options, BoxUse::kChange);
  // The whole list is one operation: the box stays open and claimed from
  // the first start record to the last check (released on Ctrl+C too).
  const LinkHold hold;
  const bool showProgress = !context.options.json && StdoutIsTerminal();

  std::vector<UploadOutcome> outcomes(files.size());
  const UploadOutcome* firstFailure = nullptr;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::vector<uint8_t>& bytes = files[i].Bytes();
    const std::string shownName = PlainText(files[i].name);
    ProgressLine progress(showProgress, ProgressLabel(shownName, i + 1, files.size()),
                          static_cast<int64_t>(bytes.size()));
    const auto report = [&](const std::string& message) {
      progress.Clear();
      PrintDiagnostic(shownName + ": " + message);
    };
    outcomes[i] = UploadFile(
        files[i].name, bytes, report,
        [&](int64_t sent) {
          progress.Update(sent);
          StopIfInterrupted();
        },
        [&] { progress.Checking(); });
    progress.Clear();
    StopIfInterrupted();
    if (outcomes[i].status == UploadStatus::kUploaded && !context.options.json) {
      std::cout << "uploaded " << shownName << " (" << bytes.size() << " bytes, checksum "
                << outcomes[i].checksum << ")\n"
                << std::flush;
    }
    if (outcomes[i].status != UploadStatus::kUploaded && firstFailure == nullptr) {
      firstFailure = &outcomes[i];
    }
    if (outcomes[i].StopsUpload()) break;
  }

  if (context.options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (size_t i = 0; i < files.size(); ++i) {
      nlohmann::json file = {{"path", files[i].path},
                             {"name", files[i].name},
                             {"status", StatusName(outcomes[i].status)},
                             {"sent", outcomes[i].sent}};
      if (outcomes[i].status != UploadStatus::kNotSent) {
        file["size"] = outcomes[i].size;
        file["checksum"] = outcomes[i].checksum;
      }
      if (outcomes[i].code != 0) file["code"] = outcomes[i].code;
      list.push_back(file);
    }
    PrintJson({{"device", session.Path()}, {"files", list}});
  }
  // The failures were reported as they happened.
  if (firstFailure != nullptr) {
    throw CommandFailure(static_cast<ExitCode>(firstFailure->exitCode), "", firstFailure->code);
  }
}

}  // namespace

void AddUploadCommand(CLI::App& app, Context& context) {
  auto paths = std::make_shared<std::vector<std::string>>();
  auto* upload =
      app.add_subcommand("upload", "upload firmware files to the box, one after another");
  SetHelpDetails(*upload,
                 "Each file goes as a start record (base name, size, byte sum), 2048-byte chunks\n"
                 "and a closing check, which follows also a failed chunk. A failed start or check\n"
                 "ends the upload; a failed chunk whose check passes lets the next file go.\n"
                 "Names longer than 32 bytes are refused before anything is sent.\n"
                 "On a terminal a progress line shows the file (k of n), bytes, rate and time\n"
                 "left, and the seconds waited while the box checks the file.\n"
                 "A box that leaves the link part-way is reported once; exit 4.\n"
                 "--json fields:\n"
                 "  device      string  the box's path\n"
                 "  files       array of objects, one per FILE:\n"
                 "    path      string\n"
                 "    name      string  the base name the box receives\n"
                 "    status    string  \"uploaded\", \"start_failed\", \"chunk_failed\",\n"
                 "                      \"check_failed\" or \"not_sent\"\n"
                 "    sent      number  bytes of accepted chunks\n"
                 "    size      number  once started: the file's length\n"
                 "    checksum  number  once started: the byte sum sent in the start record\n"
                 "    code      number  on failure: the box's own code, or -1 (no valid reply)\n");
  upload->add_option("FILE", *paths, "firmware files")->required();
  upload->callback(
      [&context, paths] { context.action = [&context, paths] { RunUpload(context, *paths); }; });
}

}  // namespace qx740::cli
