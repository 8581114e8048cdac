#pragma once
// Shared by the firmware and remote-printing window tests: a box on the
// command link that keeps every request and answers as told, files to list,
// and the steps an operator takes on the two pages.

#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "support/fixed_text.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/support/messages.h"

namespace firmware_test {

using Bytes = std::vector<uint8_t>;

struct Request {
  uint16_t cmd = 0;
  Bytes payload;
};

// A box that answers every request with result 0 unless told otherwise.
class FakeBox : public qx740::Link {
 public:
  FakeBox() { qx740::SetCommandLink(this); }
  ~FakeBox() override { qx740::SetCommandLink(nullptr); }

  // The nth request (from 1) with code cmd is answered with result.
  void Refuse(uint16_t cmd, int nth, int32_t result) { refusals_[{cmd, nth}] = result; }
  // After this many requests the box is gone: opening the link fails.
  std::optional<size_t> unplugAfter;
  // Reply payload by command code (the MQTT query's record, say).
  std::map<uint16_t, Bytes> replyPayloads;
  // Called with each request as it is written, before the reply.
  std::function<void(const Request&)> onRequest;
  // Each exchange takes at least this long, as over a slow link. Longer than
  // the window's time slice, it gives one exchange per pass of the event
  // loop, so that an event posted during one exchange is handled before
  // the next.
  std::chrono::milliseconds slowness{0};

  std::vector<Request> requests;

  bool OpenUsb() override { return !unplugAfter || requests.size() < *unplugAfter; }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    THead head;
    std::memcpy(&head, wbuf, sizeof head);
    Request request{head.cmd, Bytes(wbuf + head_size, wbuf + head_size + head.packet_size)};
    if (wlen != head_size + head.packet_size + kChecksumSize) qFatal("malformed request frame");
    requests.push_back(request);
    ++counts_[request.cmd];
    if (onRequest) onRequest(request);
    if (slowness.count() > 0) std::this_thread::sleep_for(slowness);
    return true;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    const uint16_t cmd = requests.back().cmd;
    const auto refused = refusals_.find({cmd, counts_[cmd]});
    const int32_t result = refused != refusals_.end() ? refused->second : 0;
    const Bytes& payload = replyPayloads[cmd];
    len = static_cast<uint32_t>(
        qx740::BuildFrame(buf, cmd, result, payload.data(), static_cast<int32_t>(payload.size())));
    return true;
  }
  bool CloseUSB() override { return true; }

  std::vector<Request> Requests(uint16_t cmd) const {
    std::vector<Request> found;
    for (const Request& request : requests) {
      if (request.cmd == cmd) found.push_back(request);
    }
    return found;
  }

 private:
  std::map<std::pair<uint16_t, int>, int32_t> refusals_;
  std::map<uint16_t, int> counts_;
};

template <typename Record>
Record PayloadAs(const Request& request) {
  Record record;
  if (request.payload.size() < sizeof record) qFatal("payload too short");
  std::memcpy(&record, request.payload.data(), sizeof record);
  return record;
}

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

// Messages as "kind:text" ("E:" for the error report, "P:" for the plain box).
inline QStringList Shown(const qx740::RecordingPresenter& presenter) {
  QStringList lines;
  for (const qx740::MessageRequest& message : presenter.messages) {
    switch (message.source) {
      case qx740::MessageRequest::Source::Msgdlg:
        lines << QString::number(message.kind) + u':' + message.text;
        break;
      case qx740::MessageRequest::Source::Plain:
        lines << QStringLiteral("P:") + message.text;
        break;
      case qx740::MessageRequest::Source::ErrorReport:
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

inline void Press(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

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

inline QStringList RowTexts(const QTreeWidget* list, int row) {
  const QTreeWidgetItem* item = list->topLevelItem(row);
  return {item->text(0), item->text(1), item->text(2), item->text(3)};
}

}  // namespace firmware_test

// Presses Upload and lets the event loop drive it to its end.
#define FIRMWARE_UPLOAD(window)                                              \
  do {                                                                       \
    firmware_test::Press((window).btn_upload);                               \
    QTRY_VERIFY_WITH_TIMEOUT(!firmware_test::UploadRunning(window), 120000); \
  } while (false)
