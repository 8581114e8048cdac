#pragma once
// Shared by the wizard's window tests: reading back the requests the box
// received, and the steps an operator takes in the wizard.

#include <QAbstractItemView>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "protocol/frame.h"
#include "protocol/records.h"
#include "scripted_box.h"
#include "tests/common/widgets.h"
#include "ui/wizard/f_wifi_wizard.h"

namespace wizard_test {

using qx740::test::Bytes;
using qx740::test::Request;
using qx740::test::ScriptedBox;

// The request's payload as one record, of exactly its size.
template <typename Record>
Record RecordSent(const Request& request) {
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

using qx740::test::Press;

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

// Scan; the drop-down it opens is closed again so that later clicks reach
// the window. Tells whether it opened.
inline bool Scan(Twifi_wizard& wizard) {
  Press(wizard.btn10);
  const bool dropped = wizard.cbb_wifi_ap_list->view()->isVisible();
  wizard.cbb_wifi_ap_list->hidePopup();
  return dropped;
}

// Scan, the box answering with the given result and list.
inline bool Scan(Twifi_wizard& wizard, ScriptedBox& link, int32_t result, std::string_view reply) {
  link.AnswerNext(CMD_WIFI_GET_AP_LIST, result, reply);
  return Scan(wizard);
}

}  // namespace wizard_test
