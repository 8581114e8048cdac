#include "ui/main/firmware_upload.h"

#include <qdrawutil.h>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <utility>
#include "protocol/command.h"
#include "protocol/firmware_file.h"
#include "support/ansi.h"
#include "ui/main/f_main.h"
#include "ui/main/status_panels.h"
#include "ui/support/failure_report.h"
#include "ui/support/messages.h"
#include "ui/support/on_screen.h"
#include "ui/support/shown_texts.h"

namespace qx740 {

namespace {

constexpr int kWarning = 3;

FirmwareFileChooser& Chooser() {
  static FirmwareFileChooser chooser;
  return chooser;
}

QString CannotReadText(const QString& path, const FirmwareFileResult& result) {
  return Shown(Msg::kCannotReadFile).arg(path, QString::fromLocal8Bit(result.reason));
}

}  // namespace

// The bar's value follows every slice of the upload; its picture follows at
// the pace of a display's frames. A fast link would otherwise spend much of its time
// painting the bar, which moves by a pixel or so per chunk.
//
// It is drawn plainly, sunken like the status bar's other panels and filled
// in the highlight colour, and over every pixel of its own, so that neither
// the panel beneath it nor the size grip it covers is painted with it: the
// style's own bar (gradients, rounded corners over the panel) took several
// milliseconds a picture on a slow machine, as long as a dozen chunks'
// exchanges.
class UploadProgressBar : public QProgressBar {
 public:
  explicit UploadProgressBar(QWidget* parent) : QProgressBar(parent) {
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMs);
    // Painted with the window's next paints.
    connect(&frame_, &QTimer::timeout, this, [this] { setUpdatesEnabled(true); });
    // Its first picture too: until then the panel shows through, as empty
    // as the bar would be.
    HoldPicture();
  }

  // A new file of length bytes, none of them sent yet. An empty file shows
  // an empty bar: a range of 0 to 0 would mean "busy".
  void StartFile(int length) {
    HoldPicture();
    setMaximum(qMax(1, length));
    setValue(0);
  }

  void SetPosition(int value) {
    HoldPicture();
    setValue(value);
  }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QProgressBar::event(event);
    // The style clears the flag when it polishes the widget.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
      setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
  }

  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    const QRect whole = rect();
    qDrawShadePanel(&painter, whole, palette(), /*sunken=*/true, kLine,
                    &palette().brush(QPalette::Base));
    const QRect inside = whole.adjusted(kLine, kLine, -kLine, -kLine);
    const qint64 span = qint64{maximum()} - minimum();
    if (span <= 0 || inside.isEmpty()) return;
    const qint64 done = qBound(qint64{0}, qint64{value()} - minimum(), span);
    const int width = static_cast<int>(inside.width() * done / span);
    painter.fillRect(QRect(inside.topLeft(), QSize(width, inside.height())),
                     palette().brush(QPalette::Highlight));
  }

 private:
  // The value changes now, its picture at the next frame.
  void HoldPicture() {
    setUpdatesEnabled(false);
    if (!frame_.isActive()) frame_.start();
  }

  static constexpr int kLine = 1;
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
  KeepOnScreenWhenShown(&dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // A typed name need not exist; reading it then tells the operator why not.
  dialog.setFileMode(QFileDialog::AnyFile);
  const QStringList filters = {Shown(Msg::kFilterFirmware), Shown(Msg::kFilterAll)};
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.first());
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

bool LoadFirmwareFile(const QString& path, QByteArray& bytes, QString* error) {
  std::vector<uint8_t> loaded;
  const FirmwareFileResult result =
      LoadFirmwareBytes(QFile::encodeName(path).toStdString(), loaded);
  bytes.clear();
  if (!result.Loaded()) {
    if (error != nullptr) *error = CannotReadText(path, result);
    return false;
  }
  bytes = QByteArray(reinterpret_cast<const char*>(loaded.data()),
                     static_cast<qsizetype>(loaded.size()));
  return true;
}

FirmwareUpload::FirmwareUpload(Tmain& window, std::vector<UploadRow> rows)
    : QObject(&window), window_(window), rows_(std::move(rows)) {
  stepTimer_.setSingleShot(true);
  stepTimer_.setInterval(0);
  connect(&stepTimer_, &QTimer::timeout, this, &FirmwareUpload::RunSlice);
}

void FirmwareUpload::Begin() {
  // Every name must fit the start record before the first file is sent. A
  // refusal here ends the upload before it starts: nothing was transferred,
  // so there is neither a bar nor a closing message.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!FirmwareNameFits(ToAnsi(rows_[i].name))) {
      // An input error, found before any command: the plain message box,
      // as for the other pages' input errors, with the way to mend it.
      ShowMessage(Shown(Msg::kNameTooLong).arg(i + 1).arg(kLargestFirmwareName));
      deleteLater();
      return;
    }
  }

  running_ = true;
  hold_.emplace();
  window_.installEventFilter(this);
  window_.btn_upload->setEnabled(false);
  window_.LockFileList(true);

  const TRect& place = window_.ProgressBarRect;
  auto* bar = new UploadProgressBar(window_.stat1);
  bar->setObjectName(QStringLiteral("ProgressBar"));
  bar->setTextVisible(false);
  bar->setGeometry(place.Left, place.Top, place.Right - place.Left, place.Bottom - place.Top);
  bar->show();
  window_.ProgressBar = bar;
  Schedule();
}

void FirmwareUpload::Schedule() {
  if (!running_) return;  // stopped while a message was shown
  stepTimer_.start();
}

// Exchanges until the slice is used up: a fast link sends many chunks per
// pass, a slow one at least one, and the loop gets its turn between passes.
// The bar moves once per slice: it is painted less often than that, and
// moving it costs a good part of a chunk's exchange.
void FirmwareUpload::RunSlice() {
  if (!running_) return;
  QElapsedTimer slice;
  slice.start();
  while (Advance(slice)) {
    if (slice.hasExpired(kSliceMs)) break;
  }
  if (running_ && file_) Bar()->SetPosition(static_cast<int>(file_->Sent()));
  Schedule();
}

// A message may be shown modally and the window closed meanwhile: every
// handler below shows its message last and touches nothing after it.
bool FirmwareUpload::Advance(const QElapsedTimer& slice) {
  if (!running_) return false;
  if (finishing_) {
    Finish();
    return false;
  }
  if (!file_) {
    const UploadRow& row = rows_[row_];
    // The box gets exactly the numbers that the row shows.
    file_.emplace(ToAnsi(row.name), row.size.toInt(), row.crc.toUInt());
  }
  const FileUpload::Step step = file_->Next();
  const std::optional<int32_t> result = Exchange(step, slice);
  if (closing_) {
    Stop();
    return false;
  }
  if (!result) return false;  // nothing ran: the next slice tries again
  switch (step) {
    case FileUpload::Step::kStart:
      return AfterStart(*result);
    case FileUpload::Step::kChunk:
      return AfterChunk(*result);
    case FileUpload::Step::kCheck:
      return AfterCheck(*result);
    case FileUpload::Step::kDone:
      break;
  }
  return AfterCheck(0);
}

// A start or a check is one exchange. The chunks of a slice go to the
// window's link as one step: handing every chunk's exchange over to the
// link's thread on its own costs, on a slow machine, a fifth of the
// exchange. That step ends at the first chunk refused, after the file's last
// chunk, or when the slice is used up.
//
// While an exchange waits, the window may be closed (the window manager is
// answered meanwhile): the upload then stops once the exchange has
// returned, never under its feet. A step waits that long only beyond its
// slice, so a run of chunks never goes on after a close.
std::optional<int32_t> FirmwareUpload::Exchange(FileUpload::Step step, const QElapsedTimer& slice) {
  exchanging_ = true;
  if (step != FileUpload::Step::kChunk) {
    const int32_t result = file_->RunStep();
    exchanging_ = false;
    return result;
  }
  int32_t result = 0;
  const bool ran = window_.RunExchanges([&] {
    do {
      result = file_->RunStep();
    } while (result == 0 && file_->Next() == FileUpload::Step::kChunk &&
             !slice.hasExpired(kSliceMs));
  });
  exchanging_ = false;
  if (!ran) return std::nullopt;
  return result;
}

bool FirmwareUpload::AfterStart(int32_t result) {
  if (result != 0) {
    finishing_ = true;
    Warn(Shown(Msg::kUploadStartFailed));
    return false;
  }
  // The box has opened a session for this file: it is closed even when the
  // file cannot be read any more, and then the upload ends.
  const UploadRow& row = rows_[row_];
  const FirmwareFileResult loaded =
      LoadFirmwareBytes(QFile::encodeName(row.path).toStdString(), data_);
  if (!loaded.Loaded()) {
    file_->Abandon();
    Warn(CannotReadText(row.path, loaded));
    return false;
  }
  file_->SetBytes(data_.data(), static_cast<int64_t>(data_.size()));
  Bar()->StartFile(static_cast<int>(data_.size()));
  return true;
}

bool FirmwareUpload::AfterChunk(int32_t result) {
  if (result != 0) {
    Warn(Shown(Msg::kUploadChunkFailed) + QString::number(result));
    return false;
  }
  return true;
}

bool FirmwareUpload::AfterCheck(int32_t result) {
  data_.clear();
  data_.shrink_to_fit();
  const bool goesOn = file_->GoesOn();
  file_.reset();
  ++row_;
  if (goesOn && result == 0) ++whole_;
  if (result != 0) {
    finishing_ = true;
    Warn(Shown(Msg::kUploadCheckFailed) + QString::number(result));
    return false;
  }
  if (!goesOn || row_ >= rows_.size()) {
    Finish();
    return false;
  }
  return true;
}

UploadProgressBar* FirmwareUpload::Bar() const {
  return static_cast<UploadProgressBar*>(window_.ProgressBar);
}

void FirmwareUpload::Finish() {
  TearDown();
  // The fixed closing text; after a failure its detail says how far it got.
  const QString detail =
      whole_ == rows_.size() ? QString() : Shown(Msg::kUploadWhole).arg(whole_).arg(rows_.size());
  MSGDLG(0, QString(), Shown(Msg::kUploadDone), detail);
}

void FirmwareUpload::Stop() {
  stepTimer_.stop();
  TearDown();
}

void FirmwareUpload::TearDown() {
  running_ = false;
  hold_.reset();
  window_.removeEventFilter(this);
  delete window_.ProgressBar;
  window_.ProgressBar = nullptr;
  file_.reset();
  data_.clear();
  window_.btn_upload->setEnabled(true);
  window_.LockFileList(false);
  // Gone once the step under way has returned to the event loop.
  deleteLater();
}

void FirmwareUpload::Warn(const QString& text) {
  ReportFailure(kWarning, text);
}

bool FirmwareUpload::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::Close && running_) {
    if (exchanging_) {
      closing_ = true;  // Advance stops once the exchange has returned
    } else {
      Stop();
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qx740
