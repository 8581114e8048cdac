#include "ui/main/firmware_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <cerrno>
#include <cstring>
#include <limits>

#include "protocol/command.h"
#include "protocol/upload_plan.h"
#include "support/ansi.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"
#include "ui/support/messages.h"

namespace qx740 {

namespace {

constexpr int32_t kUsbPath = 0;
constexpr size_t kFileNameWidth = sizeof(TFileInfo::filename);
constexpr int kWarning = 3;

FirmwareFileChooser& Chooser() {
  static FirmwareFileChooser chooser;
  return chooser;
}

}  // namespace

// The bar's value follows every chunk; its picture follows at the pace of a
// display's frames. A fast link would otherwise spend much of its time
// painting the bar, which moves by a pixel or so per chunk.
class UploadProgressBar : public QProgressBar {
 public:
  explicit UploadProgressBar(QWidget* parent) : QProgressBar(parent) {
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    connect(&frame_, &QTimer::timeout, this, [this] {
      setUpdatesEnabled(true);
      repaint();
    });
  }

  void SetPosition(int value) {
    setUpdatesEnabled(false);
    setValue(value);
    if (!frame_.isActive()) frame_.start();
  }

 private:
  static constexpr int kFrameMs = 40;  // 25 pictures a second
  QTimer frame_;
};

void SetFirmwareFileChooser(FirmwareFileChooser chooser) {
  Chooser() = std::move(chooser);
}

QString ChooseFirmwareFile(QWidget* parent) {
  if (Chooser()) return Chooser()(parent);
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("dlgOpen1"));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist; reading it then tells the operator why not.
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = {QStringLiteral("firware file (*.bin)"),
                               QStringLiteral("All files (*)")};
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

bool LoadFirmwareFile(const QString& path, QByteArray& bytes, QString* error) {
  const auto fail = [&](const QString& reason) {
    bytes.clear();
    if (error != nullptr)
      *error = QStringLiteral("Cannot read the file \"%1\": %2").arg(path, reason);
    return false;
  };
  // The box learns sizes and offsets as signed 32-bit values.
  constexpr qint64 kLargest = std::numeric_limits<int32_t>::max();
  const QString tooLarge = QStringLiteral("it is larger than %1 bytes").arg(kLargest);
  // Only a regular file has an end: a FIFO would hold the window at its
  // opening, a device such as /dev/zero would be read for ever. Opening
  // without blocking and checking what was opened leaves no gap between the
  // check and the read.
  const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(QString::fromLocal8Bit(std::strerror(errno)));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // A directory in the words QFile has for it.
    return fail(S_ISDIR(st.st_mode)
                    ? QCoreApplication::translate("QIODevice", "file to open is a directory")
                    : QStringLiteral("it is not a regular file"));
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    return fail(file.errorString());
  }
  if (file.size() > kLargest) return fail(tooLarge);
  bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return fail(file.errorString());
  if (bytes.size() > kLargest) return fail(tooLarge);
  return true;
}

FirmwareUpload::FirmwareUpload(Tmain& window, std::vector<UploadRow> rows)
    : QObject(&window), window_(window), rows_(std::move(rows)) {
  stepTimer_.setSingleShot(true);
  stepTimer_.setInterval(0);
  connect(&stepTimer_, &QTimer::timeout, this, &FirmwareUpload::RunStep);
}

void FirmwareUpload::Begin() {
  // Every name must fit the start record before the first file is sent. A
  // refusal here ends the upload before it starts: nothing was transferred,
  // so there is neither a bar nor a closing message.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (ToAnsi(rows_[i].name).size() > kFileNameWidth) {
      Warn(QStringLiteral("Row %1: the file name is longer than %2 bytes.")
               .arg(i + 1)
               .arg(kFileNameWidth));
      deleteLater();
      return;
    }
  }

  running_ = true;
  window_.installEventFilter(this);
  window_.btn_upload->setEnabled(false);

  const TRect& place = window_.ProgressBarRect;
  auto* bar = new UploadProgressBar(window_.stat1);
  bar->setObjectName(QStringLiteral("ProgressBar"));
  bar->setTextVisible(false);
  bar->setGeometry(place.Left, place.Top, place.Right - place.Left, place.Bottom - place.Top);
  bar->show();
  window_.ProgressBar = bar;
  Schedule(Step::StartFile);
}

void FirmwareUpload::Schedule(Step next) {
  if (!running_) return;  // stopped while a message was shown
  next_ = next;
  stepTimer_.start();
}

void FirmwareUpload::RunStep() {
  if (!running_) return;
  switch (next_) {
    case Step::StartFile:
      return StartFile();
    case Step::SendChunk:
      return SendChunk();
    case Step::CloseFile:
      return CloseFile();
    case Step::Finish:
      return Finish();
  }
}

void FirmwareUpload::StartFile() {
  const UploadRow& row = rows_[row_];
  // The box gets exactly the numbers that the row shows.
  const int32_t size = row.size.toInt();
  const auto crc = static_cast<int32_t>(row.crc.toUInt());
  if (cmd_upload_start(kUsbPath, ToAnsi(row.name), size, crc) != 0) {
    Warn(QStringLiteral("upload file to device fail."));
    Schedule(Step::Finish);
    return;
  }
  // The box has opened a session for this file: it is closed even when the
  // file cannot be read any more, and then the upload ends.
  QString error;
  if (!LoadFirmwareFile(row.path, data_, &error)) {
    Warn(error);
    lastFile_ = true;
    Schedule(Step::CloseFile);
    return;
  }
  offset_ = 0;
  // A range of 0 to 0 would show Qt's busy animation; an empty file shows
  // an empty bar.
  window_.ProgressBar->setMaximum(qMax(1, static_cast<int>(data_.size())));
  Bar()->SetPosition(0);
  Schedule(data_.isEmpty() ? Step::CloseFile : Step::SendChunk);
}

void FirmwareUpload::SendChunk() {
  const int32_t size = UploadChunkSizeAt(offset_, data_.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(data_.constData()) + offset_;
  const int32_t result = cmd_upload_tran(kUsbPath, static_cast<int32_t>(offset_), bytes, size);
  if (result != 0) {
    Warn(QStringLiteral("upload file to device fail err:") + QString::number(result));
    Schedule(Step::CloseFile);
    return;
  }
  offset_ += size;
  Bar()->SetPosition(static_cast<int>(offset_));
  Schedule(offset_ < data_.size() ? Step::SendChunk : Step::CloseFile);
}

void FirmwareUpload::CloseFile() {
  data_.clear();
  const int32_t result = cmd_upload_crc(kUsbPath);
  if (result != 0) {
    Warn(QStringLiteral("upload file to device crc err:") + QString::number(result));
    Schedule(Step::Finish);
    return;
  }
  ++row_;
  Schedule(lastFile_ || row_ >= rows_.size() ? Step::Finish : Step::StartFile);
}

UploadProgressBar* FirmwareUpload::Bar() const {
  return static_cast<UploadProgressBar*>(window_.ProgressBar);
}

void FirmwareUpload::Finish() {
  TearDown();
  MSGDLG(0, QString(), QStringLiteral("File transfer operation completed"));
}

void FirmwareUpload::Stop() {
  stepTimer_.stop();
  TearDown();
}

void FirmwareUpload::TearDown() {
  running_ = false;
  window_.removeEventFilter(this);
  delete window_.ProgressBar;
  window_.ProgressBar = nullptr;
  data_.clear();
  window_.btn_upload->setEnabled(true);
  // Gone once the step under way has returned to the event loop.
  deleteLater();
}

void FirmwareUpload::Warn(const QString& text) {
  MSGDLG(kWarning, QString(), text);
}

bool FirmwareUpload::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close && running_) Stop();
  return QObject::eventFilter(watched, event);
}

}  // namespace qx740
