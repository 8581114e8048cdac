// Once the window has carried a secret (the app key on the remote-printing
// page, the WiFi password in the wizard), no 8-bit copy of it is left in the
// program's memory, freed memory included. The shared frame buffers are
// left out of the search: the command routines wipe those.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "gui_test_support.h"
#include "protocol/frame.h"
#include "protocol/link.h"
#include "protocol/records.h"
#include "support/ansi.h"
#include "tests/common/recording_presenter.h"
#include "ui/main/f_main.h"
#include "ui/support/messages.h"
#include "ui/support/secrets.h"
#include "ui/wizard/f_wifi_wizard.h"

using qx740::test::AppDir;

namespace {

// The secret's bytes, made up on the spot so that the test itself holds no
// copy of them.
char SecretByte(size_t i) {
  constexpr std::string_view kLetters = "Qz7Kp3Wm9Xr2Vb5Tn8Ls4Hd6Jf";
  return kLetters[(i * 7 + i / 3) % kLetters.size()];
}

QString SecretText(size_t length) {
  QString text;
  for (size_t i = 0; i < length; ++i)
    text.append(QChar::fromLatin1(SecretByte(i)));
  return text;
}

bool IsSecret(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] != static_cast<uint8_t>(SecretByte(i))) return false;
  }
  return length > 0;
}

using Range = std::pair<uintptr_t, uintptr_t>;

template <typename T>
Range RangeOf(const T& object) {
  const auto start = reinterpret_cast<uintptr_t>(&object);
  return {start, start + sizeof object};
}

// Looks for the secret's bytes from offset 16 on (the allocator reuses the
// first bytes of a freed block) in every writable mapping of the process,
// skipping the given ranges. Memory is read through /proc/self/mem into a
// mapping of its own, which is skipped too, as is the pattern itself.
class MemorySearch {
 public:
  explicit MemorySearch(size_t secretLength) {
    scratch_ = static_cast<char*>(
        mmap(nullptr, kScratch, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (scratch_ == MAP_FAILED) qFatal("mmap failed");
    for (size_t i = kSkipped; i < secretLength; ++i)
      scratch_[i - kSkipped] = SecretByte(i);
    needle_ = std::string_view(scratch_, secretLength - kSkipped);
    skip_.push_back(
        {reinterpret_cast<uintptr_t>(scratch_), reinterpret_cast<uintptr_t>(scratch_) + kScratch});
  }
  ~MemorySearch() { munmap(scratch_, kScratch); }

  void Skip(Range range) { skip_.push_back(range); }

  // The addresses where the pattern was found.
  std::vector<uintptr_t> Find() const {
    std::vector<uintptr_t> found;
    QFile maps(QStringLiteral("/proc/self/maps"));
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (!maps.open(QIODevice::ReadOnly) || mem < 0) qFatal("cannot read the process's memory");
    for (const QByteArray& line : maps.readAll().split('\n')) {
      const QList<QByteArray> fields = line.simplified().split(' ');
      if (fields.size() < 2 || !fields[1].startsWith("rw")) continue;
      const QList<QByteArray> bounds = fields[0].split('-');
      const uintptr_t start = bounds[0].toULongLong(nullptr, 16);
      const uintptr_t end = bounds[1].toULongLong(nullptr, 16);
      // Reserved, not used: a sanitizer's shadow memory spans terabytes.
      if (end - start > kLargestSearched) continue;
      SearchRange(mem, start, end, found);
    }
    close(mem);
    return found;
  }

 private:
  static constexpr size_t kScratch = size_t{1} << 20;
  static constexpr size_t kSkipped = 16;
  static constexpr size_t kNeedleRoom = 4096;  // the pattern's part of the scratch
  static constexpr uintptr_t kLargestSearched = uintptr_t{1} << 30;

  void SearchRange(int mem, uintptr_t start, uintptr_t end, std::vector<uintptr_t>& found) const {
    char* buffer = scratch_ + kNeedleRoom;
    const size_t room = kScratch - kNeedleRoom;
    for (uintptr_t at = start; at < end;) {
      const size_t length = std::min<uintptr_t>(room, end - at);
      const ssize_t got = pread(mem, buffer, length, static_cast<off_t>(at));
      if (got > 0) {
        const std::string_view chunk(buffer, static_cast<size_t>(got));
        for (size_t pos = chunk.find(needle_); pos != std::string_view::npos;
             pos = chunk.find(needle_, pos + 1)) {
          if (!Skipped(at + pos)) found.push_back(at + pos);
        }
      }
      if (at + length >= end) break;
      at += length - (needle_.size() - 1);  // a match may straddle two reads
    }
  }

  bool Skipped(uintptr_t address) const {
    return std::any_of(skip_.begin(), skip_.end(),
                       [&](const Range& r) { return address >= r.first && address < r.second; });
  }

  char* scratch_ = nullptr;
  std::string_view needle_;
  std::vector<Range> skip_;
};

// A box that answers every command with success. The MQTT query's reply
// carries the secret as the app key; requests are checked in place for the
// secret in the field that must carry it. It keeps no copy of either.
class SecretBox : public qx740::Link {
 public:
  explicit SecretBox(size_t secretLength) : length_(secretLength) { qx740::SetCommandLink(this); }
  ~SecretBox() override { qx740::SetCommandLink(nullptr); }

  bool OpenUsb() override { return true; }
  bool WriteUSB(const uint8_t* wbuf, int32_t /*wlen*/) override {
    THead head;
    std::memcpy(&head, wbuf, sizeof head);
    cmd_ = head.cmd;
    const uint8_t* payload = wbuf + head_size;
    if (cmd_ == CMD_MQTT_SET_PAR) secretSent = IsSecret(payload + offsetof(TMQTT, appkey), length_);
    if (cmd_ == CMD_WIFI_SET_NETWORK) {
      secretSent = IsSecret(payload + offsetof(TWifi_Network_Par, password), length_);
    }
    return true;
  }
  bool ReadUSB(uint8_t* buf, uint32_t& len) override {
    TMQTT record{};
    int32_t size = 0;
    if (cmd_ == CMD_MQTT_GET_PAR) {
      for (size_t i = 0; i < length_; ++i)
        record.appkey[i] = static_cast<uint8_t>(SecretByte(i));
      size = sizeof record;
    }
    len = static_cast<uint32_t>(
        qx740::BuildFrame(buf, cmd_, 0, reinterpret_cast<const uint8_t*>(&record), size));
    volatile auto* wipe = reinterpret_cast<volatile uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
      wipe[i] = 0;
    return true;
  }
  bool CloseUSB() override { return true; }

  bool secretSent = false;

 private:
  size_t length_;
  uint16_t cmd_ = 0;
};

}  // namespace

class SecretCopiesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void noCopyOfTheSecretIsLeft_data();
  void noCopyOfTheSecretIsLeft();
  void secretBytesAreThoseOfOtherText_data();
  void secretBytesAreThoseOfOtherText();
};

void SecretCopiesTest::noCopyOfTheSecretIsLeft_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("length");
  QTest::newRow("remote printing, Apply") << "apply" << 120;
  QTest::newRow("remote printing, Query") << "query" << 120;
  QTest::newRow("WiFi wizard, password sent") << "wifi" << 32;
}

void SecretCopiesTest::noCopyOfTheSecretIsLeft() {
  QFETCH(QString, action);
  QFETCH(int, length);
  const auto secretLength = static_cast<size_t>(length);
  AppDir dir;
  dir.WriteConfig("[SYSTEM]\r\nREMOTE=1\r\n");
  qx740::RecordingPresenter presenter;
  SecretBox box(secretLength);
  Tmain window;
  window.pgc1->setCurrentWidget(window.ts4);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));

  if (action == QLatin1String("apply")) {
    window.edt_appkey->setText(SecretText(secretLength));
    QTest::mouseClick(window.btn_SetPar, Qt::LeftButton);
    QVERIFY(box.secretSent);
  } else if (action == QLatin1String("query")) {
    QTest::mouseClick(window.btn_Query, Qt::LeftButton);
    QCOMPARE(window.edt_appkey->text(), SecretText(secretLength));
  } else {
    Twifi_wizard wizard(&window);
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.pgc1->setCurrentWidget(wizard.ts3);
    wizard.edt_ssid->setText(QStringLiteral("NetA"));
    wizard.edt_password->setText(SecretText(secretLength));
    QTest::mouseClick(wizard.btn6, Qt::LeftButton);
    QVERIFY(box.secretSent);
    QCOMPARE(wizard.pgc1->currentWidget(), wizard.ts4);
  }

  MemorySearch search(secretLength);
  search.Skip(RangeOf(data_buf));
  search.Skip(RangeOf(com_wbuf));
  search.Skip(RangeOf(com_rbuf));
  const std::vector<uintptr_t> found = search.Find();
  QStringList where;
  for (const uintptr_t address : found)
    where << QString::number(address, 16);
  QVERIFY2(found.empty(), qPrintable(where.join(u' ')));
}

void SecretCopiesTest::secretBytesAreThoseOfOtherText_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("empty") << QString();
  QTest::newRow("ASCII") << QStringLiteral("k3y-!~");
  QTest::newRow("two-byte letters") << QStringLiteral("Schlüssel ß");
  QTest::newRow("three-byte letters") << QStringLiteral("密钥");
  QTest::newRow("surrogate pair") << QStringLiteral("a\U0001F511b");
  QTest::newRow("unpaired high surrogate") << QString(QChar(0xD83D)) + u'x';
  QTest::newRow("unpaired low surrogate") << u'x' + QString(QChar(0xDD11));
  QTest::newRow("high surrogate at the end") << u'x' + QString(QChar(0xD83D));
}

// The secret reaches the box in the same bytes as any other text would.
void SecretCopiesTest::secretBytesAreThoseOfOtherText() {
  QFETCH(QString, text);
  QCOMPARE(QByteArray::fromStdString(qx740::SecretToAnsi(text)).toHex(),
           QByteArray::fromStdString(qx740::ToAnsi(text)).toHex());
}

QTEST_MAIN(SecretCopiesTest)
#include "secret_copies_test.moc"
