#pragma once
// Shared by the wizard's window tests: a link that answers with scripted
// reply frames and keeps every request written to it, and helpers to read
// those requests back.

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/frame.h"
#include "protocol/link.h"
#include "ui/wizard/f_wifi_wizard.h"

namespace wizard_test {

using Bytes = std::vector<uint8_t>;

// A reply frame as the box sends it.
inline Bytes ReplyFrame(uint16_t cmd, int32_t result, std::string_view payload = {}) {
  Bytes frame(16 + payload.size());
  const int32_t size =
      qx740::BuildFrame(frame.data(), cmd, result, reinterpret_cast<const uint8_t*>(payload.data()),
                        static_cast<int32_t>(payload.size()));
  frame.resize(static_cast<size_t>(size));
  return frame;
}

// Answers each read with the next scripted reply; with none left the read
// fails, as when the box does not answer.
class ScriptedLink : public qx740::Link {
 public:
  ScriptedLink() { qx740::SetCommandLink(this); }
  ~ScriptedLink() override { qx740::SetCommandLink(nullptr); }

  bool OpenUsb() override { return true; }
  bool WriteUSB(const uint8_t* wbuf, int32_t wlen) override {
    written.emplace_back(wbuf, wbuf + wlen);
    return true;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    len = 0;
    if (replies.empty()) return false;
    const Bytes reply = replies.front();
    replies.pop_front();
    std::memcpy(buf, reply.data(), reply.size());
    len = static_cast<uint32_t>(reply.size());
    return true;
  }
  bool CloseUSB() override { return true; }

  void Answer(uint16_t cmd, int32_t result, std::string_view payload = {}) {
    replies.push_back(ReplyFrame(cmd, result, payload));
  }

  std::deque<Bytes> replies;
  std::vector<Bytes> written;
};

// The command code and payload of a request frame.
struct Request {
  uint16_t cmd = 0;
  Bytes payload;
};

inline Request Decode(const Bytes& frame) {
  THead head;
  std::memcpy(&head, frame.data(), sizeof head);
  Request request;
  request.cmd = head.cmd;
  request.payload.assign(frame.begin() + head_size, frame.begin() + head_size + head.packet_size);
  return request;
}

template <typename Record>
Record PayloadAs(const Bytes& frame) {
  const Request request = Decode(frame);
  Record record;
  if (request.payload.size() != sizeof record) {
    qFatal("payload of %zu bytes, expected %zu", request.payload.size(), sizeof record);
  }
  std::memcpy(&record, request.payload.data(), sizeof record);
  return record;
}

// A fixed field as raw bytes, zero bytes included.
template <size_t N>
std::string FieldBytes(const uint8_t (&field)[N]) {
  return std::string(reinterpret_cast<const char*>(field), N);
}

// The field's expected content: the text, then zero bytes to its end.
inline std::string Padded(std::string_view text, size_t width) {
  std::string field(text);
  field.resize(width, '\0');
  return field;
}

// Presses a button the way the operator does.
inline void Press(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

// Types text into a widget key by key, any character included.
inline void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Shows the wizard as a window and waits until it can take input.
inline bool ShowWizard(Twifi_wizard& wizard) {
  wizard.show();
  return QTest::qWaitForWindowExposed(&wizard);
}

// Scan with a scripted reply; the drop-down it opens is closed again so
// that later clicks reach the window.
inline bool Scan(Twifi_wizard& wizard, ScriptedLink& link, int32_t result, std::string_view reply) {
  link.Answer(41, result, reply);
  Press(wizard.btn10);
  const bool dropped = wizard.cbb_wifi_ap_list->view()->isVisible();
  wizard.cbb_wifi_ap_list->hidePopup();
  return dropped;
}

}  // namespace wizard_test
