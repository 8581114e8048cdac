#pragma once
// The firmware upload of the main window. It is driven by the event loop in
// time slices: each pass runs exchanges for about kSliceMs, then returns to
// the loop, so that the window repaints and its other controls (another
// page's command included) answer within one slice. The chunks of a pass go
// to the window's link as one step on its helper thread (Tmain::RunExchanges),
// a start record or a check as a step of its own. Nothing here runs a nested
// event loop. The steps themselves and their failure words are the core's
// (protocol/upload_plan.h); this file only shows them.
//
// The whole list is one held operation on the link (protocol/link.h).
//
// The upload works on the rows as they stood when it began, so rows removed
// or added meanwhile change nothing. Closing the window stops it after the
// exchange (or the run of chunks) under way; the driver is a child of the
// window, so destroying the window destroys a pending step with it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/link.h"
#include "protocol/upload_plan.h"

class QWidget;
class Tmain;

namespace qx740 {

// The open-file dialog of the firmware page: returns the chosen path, or an
// empty text when the operator cancels. Tests put their own chooser in;
// nullptr brings the dialog back.
using FirmwareFileChooser = std::function<QString(QWidget* parent)>;
void SetFirmwareFileChooser(FirmwareFileChooser chooser);
QString ChooseFirmwareFile(QWidget* parent);

// Loads the whole file through the core's loader. On failure returns false
// and sets *error to a text that names the file and gives the reason.
bool LoadFirmwareFile(const QString& path, QByteArray& bytes, QString* error);

// One listed file as the upload takes it from its row's texts.
struct UploadRow {
  QString name;  // "FileName", sent as the file's name
  QString size;  // "FileSize", signed decimal
  QString crc;   // "CRC", unsigned decimal
  QString path;  // "Path", the file that is read
};

class UploadProgressBar;

class FirmwareUpload : public QObject {
  Q_OBJECT

 public:
  // The driver is a child of the window and deletes itself when it ends.
  FirmwareUpload(Tmain& window, std::vector<UploadRow> rows);

  // Checks every row's name first; one that does not fit is refused and the
  // upload ends before it starts. Otherwise disables btn_upload, lays the
  // progress bar over the status bar's third panel and schedules the first
  // exchange. Rows must not be empty.
  void Begin();
  bool Running() const { return running_; }

  // How long one pass of the event loop sends chunks before it yields.
  static constexpr int kSliceMs = 8;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Schedule();
  void RunSlice();
  // Runs one exchange, or a run of chunks; false when the slice must end
  // here (a message was shown, or the upload is over).
  bool Advance(const QElapsedTimer& slice);
  // The result of the step's exchange (of the last chunk of a run); none
  // when nothing ran.
  std::optional<int32_t> Exchange(FileUpload::Step step, const QElapsedTimer& slice);
  bool AfterStart(int32_t result);
  bool AfterChunk(int32_t result);
  bool AfterCheck(int32_t result);
  void Finish();
  // Ends at once and quietly, as when the window closes.
  void Stop();
  void TearDown();
  void Warn(const QString& text);
  UploadProgressBar* Bar() const;

  Tmain& window_;
  std::vector<UploadRow> rows_;
  size_t row_ = 0;
  size_t whole_ = 0;                // files the box took whole
  std::optional<FileUpload> file_;  // the current row's trip
  std::vector<uint8_t> data_;       // its bytes, whole
  bool finishing_ = false;          // the next pass ends the upload
  bool running_ = false;
  bool exchanging_ = false;  // an exchange (or a run of chunks) is under way
  bool closing_ = false;     // the window was closed while it was
  QTimer stepTimer_;
  // The box stays open and claimed from the first start record to the last
  // check; a command from another page meanwhile runs on the same open box.
  std::optional<LinkHold> hold_;
};

}  // namespace qx740
