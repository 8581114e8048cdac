#pragma once
// Shared by the firmware and remote-printing window tests: reading back what
// a box received and kept, files to list, and the steps an operator takes on
// the two pages.

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "model_box.h"
#include "protocol/frame.h"
#include "protocol/records.h"
#include "scripted_box.h"
#include "support/fixed_text.h"
#include "tests/common/recording_presenter.h"
#include "tests/common/widgets.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/support/messages.h"

namespace firmware_test {

using qx740::test::Bytes;
using qx740::test::ModelBox;
using qx740::test::PayloadAs;
using qx740::test::Request;
using qx740::test::ScriptedBox;

// A request as a short line: "start name size crc", "tran offset+length",
// "crc", or the command code.
inline QString Describe(const Request& request) {
  switch (request.cmd) {
    case CMD_UPLOAD_START: {
      const auto info = PayloadAs<TFileInfo>(request);
      return QStringLiteral("start %1 %2 %3")
          .arg(QString::fromStdString(qx740::GetFixedText(info.filename, sizeof info.filename)))
          .arg(info.filesize)
          .arg(info.crc);
    }
    case CMD_UPLOAD_TRAN:
      return QStringLiteral("tran %1+%2")
          .arg(PayloadAs<TUploadChunkHead>(request).addr)
          .arg(request.payload.size() - sizeof(TUploadChunkHead));
    case CMD_UPLOAD_CRC:
      return QStringLiteral("crc");
    default:
      return QString::number(request.cmd);
  }
}

inline QStringList Trace(const std::vector<Request>& requests) {
  QStringList lines;
  for (const Request& request : requests)
    lines << Describe(request);
  return lines;
}

// The bytes that a file's chunks carried, in the order sent.
inline QByteArray ChunkBytes(const std::vector<Request>& requests) {
  QByteArray bytes;
  for (const Request& request : requests) {
    if (request.cmd != CMD_UPLOAD_TRAN) continue;
    bytes.append(reinterpret_cast<const char*>(request.payload.data()) + sizeof(TUploadChunkHead),
                 static_cast<qsizetype>(request.payload.size() - sizeof(TUploadChunkHead)));
  }
  return bytes;
}

// The files the box kept, as "name size sum".
inline QStringList Kept(ModelBox& box) {
  QStringList kept;
  for (const qx740::ReceivedFile& file : box.Box().Firmware().Files())
    kept << QStringLiteral("%1 %2 %3")
                .arg(QString::fromStdString(file.name))
                .arg(file.size)
                .arg(file.sum);
  return kept;
}

// The bytes of the nth file the box kept.
inline QByteArray KeptBytes(ModelBox& box, size_t index) {
  const std::vector<uint8_t>& bytes = box.Box().Firmware().Files().at(index).bytes;
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

// Messages as "kind:text" ("E:" for the error report, "P:" for the plain box).
inline QStringList Shown(const qx740::RecordingPresenter& presenter) {
  QStringList lines;
  for (const qx740::MessageRequest& message : presenter.messages) {
    switch (message.source) {
      case qx740::MessageRequest::Source::kMsgdlg:
        lines << QString::number(message.kind) + u':' + message.text;
        break;
      case qx740::MessageRequest::Source::kPlain:
        lines << QStringLiteral("P:") + message.text;
        break;
      case qx740::MessageRequest::Source::kErrorReport:
        lines << QStringLiteral("E:") + message.text;
        break;
    }
  }
  return lines;
}

// Content of a given length that is not the same at every offset.
inline QByteArray Pattern(qsizetype length, int seed = 0) {
  QByteArray bytes(length, Qt::Uninitialized);
  for (qsizetype i = 0; i < length; ++i)
    bytes[i] = static_cast<char>((i * 7 + seed * 13 + i / 251) & 0xFF);
  return bytes;
}

// Files to list, in a directory of their own.
class Files {
 public:
  Files() { QVERIFY(dir_.isValid()); }
  QString Make(const QString& name, const QByteArray& bytes) const {
    const QString path = dir_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
      qFatal("cannot write %s", qPrintable(path));
    return path;
  }
  QString Path(const QString& name) const { return dir_.filePath(name); }

 private:
  QTemporaryDir dir_;
};

// The file dialog answers with the given path for as long as this lives.
class ChosenFile {
 public:
  explicit ChosenFile(const QString& path) {
    qx740::SetFirmwareFileChooser([path](QWidget*) { return path; });
  }
  ~ChosenFile() { qx740::SetFirmwareFileChooser(nullptr); }
  ChosenFile(const ChosenFile&) = delete;
  ChosenFile& operator=(const ChosenFile&) = delete;
};

using qx740::test::Press;

// Shows the window on the given page, its status bar drawn.
inline bool ShowOnPage(Tmain& window, QWidget* page) {
  window.pgc1->setCurrentWidget(page);
  window.show();
  return QTest::qWaitForWindowExposed(&window);
}

// Open File with the dialog answering path.
inline void List(Tmain& window, const QString& path) {
  const ChosenFile chosen(path);
  Press(window.btn4);
}

inline bool UploadRunning(Tmain& window) {
  for (const auto* upload : window.findChildren<qx740::FirmwareUpload*>()) {
    if (upload->Running()) return true;
  }
  return false;
}

using qx740::test::RowTexts;

}  // namespace firmware_test

// Presses Upload and lets the event loop drive it to its end.
#define FIRMWARE_UPLOAD(window)                                              \
  do {                                                                       \
    firmware_test::Press((window).btn_upload);                               \
    QTRY_VERIFY_WITH_TIMEOUT(!firmware_test::UploadRunning(window), 120000); \
  } while (false)
