// The "Remote printing" page: Query shows what the box keeps for the chosen
// configuration file; Apply keeps the device serial number in config.ini and
// sends every text in its fixed field. Texts that do not fit are refused
// before anything is written or sent, and the app key is never written down.

#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

#include "firmware_fixture.h"
#include "gui_test_support.h"
#include "key_typing.h"
#include "model_box.h"
#include "tests/common/record_bytes.h"
#include "tests/common/recording_presenter.h"

using firmware_test::Bytes;
using firmware_test::Press;
using firmware_test::Request;
using firmware_test::ScriptedBox;
using firmware_test::Shown;
using qx740::test::Answering;
using qx740::test::AppDir;
using qx740::test::ModelBox;
using qx740::test::RetypeKeys;

namespace {

// REMOTE=1 makes the window show the "Remote printing" page. Tests in which nothing may be written
// compare config.ini with these exact bytes afterwards, so even a rewrite with equal values but
// another layout would fail.
const QByteArray kRemoteShown = "[SYSTEM]\r\nREMOTE=1\r\n";

// The order of the members matters: the tests fill this struct by position, Showing() lists the
// controls in the same order, and the "field" column of the too-long rows counts along it from 0
// (cfgfile) to 4 (devsno).
struct Texts {
  QString cfgfile, appid, appkey, serverURL, devsno;
};

// Enters the texts through RetypeKeys rather than by setting them, so the controls get them as an
// operator's input. The configuration file goes into the line edit inside the combo box.
void Fill(Tmain& window, const Texts& texts) {
  RetypeKeys(window.cbb_cfgfile->lineEdit(), texts.cfgfile);
  RetypeKeys(window.edt_appid, texts.appid);
  RetypeKeys(window.edt_appkey, texts.appkey);
  RetypeKeys(window.mmo_ServerURL, texts.serverURL);
  RetypeKeys(window.edt_devsno, texts.devsno);
}

// Lists the texts in the order of Texts, so the result can be compared directly with the list that
// was typed.
QStringList Showing(const Tmain& window) {
  return {window.cbb_cfgfile->currentText(), window.edt_appid->text(), window.edt_appkey->text(),
          window.mmo_ServerURL->toPlainText(), window.edt_devsno->text()};
}

// Taking the array by reference lets N be the declared width of the field. All N bytes are copied,
// zeros included, so a comparison also covers what follows the text.
template <size_t N>
QByteArray Field(const uint8_t (&field)[N]) {
  return QByteArray(reinterpret_cast<const char*>(field), N);
}

// The field as it must arrive: the text's local 8-bit bytes, then zeros.
QByteArray Padded(const QString& text, qsizetype width) {
  // The width counts bytes, not characters: "SN0001" in a field of 32 becomes 6 bytes and 26
  // zeros. The text must fit, because nothing is cut off here.
  QByteArray bytes = text.toLocal8Bit();
  bytes.append(QByteArray(width - bytes.size(), '\0'));
  return bytes;
}

using qx740::test::RecordBytes;

// The expected success message is read from the shipped language file, so a new wording there
// needs no change in these tests.
QString M2() {
  return qx740::test::SectionValues(qx740::test::kShippedLanguageFile, QStringLiteral("CHS"))
      .at(QStringLiteral("M2"));
}

// Every byte of every file under the directory, so that a secret can be looked for.
QByteArray EverythingWritten(const QString& dir) {
  QByteArray all;
  // Hidden files and subdirectories are included, so a copy of the secret in a dot file or a
  // nested folder is found too.
  QDirIterator files(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.open(QIODevice::ReadOnly)) all += file.readAll();
  }
  return all;
}

}  // namespace

// Each test puts config.ini in place before it creates the window, and declares the box and the
// presenter ahead of the window too. Locals are destroyed in reverse order, so both outlive the
// window that uses them.
class RemoteParamsTest : public QObject {
  Q_OBJECT

 private slots:
  // Windows listen for announcements on a port of their own.
  void initTestCase() { Tmain::SetAnnouncePortForTesting(0); }
  void queryShowsWhatTheBoxKeeps();
  // Qt Test runs a slot ending in _data first, then calls the slot of the same name without the
  // ending once for each row. Renaming one without the other breaks the pair.
  void failedQueryKeepsTheTexts_data();
  void failedQueryKeepsTheTexts();
  void applySendsEveryFieldAndKeepsSerial_data();
  void applySendsEveryFieldAndKeepsSerial();
  void failedApplyHasKeptSerialFirst_data();
  void failedApplyHasKeptSerialFirst();
  void tooLongTextIsRefusedBeforeAnythingHappens_data();
  void tooLongTextIsRefusedBeforeAnythingHappens();
  void unwritableConfigSendsNothing();
  void appKeyIsNeverWrittenDown();
  void serverUrlLineBreaksAreCrLf_data();
  void serverUrlLineBreaksAreCrLf();
};

void RemoteParamsTest::queryShowsWhatTheBoxKeeps() {
  AppDir dir;
  dir.WriteConfig(kRemoteShown);
  // A reply no box model gives: another file's name, a text with a zero
  // byte inside, a field without a terminating zero.
  ScriptedBox box;
  box.AcceptAll();
  TMQTT reply{};
  // The explicit length is needed because the constructor would otherwise stop at the zero: 5
  // bytes of "first", the zero and 6 bytes of "hidden" make 12. Only "first" may appear on the
  // page.
  const QByteArray appid = QByteArray("first\0hidden", 12);
  const QByteArray devsno(32, 'S');  // fills the field: no zero byte
  // The 11 bytes leave out the literal's terminating zero; the zero-initialised reply supplies it.
  std::memcpy(reply.cfgfile, "ignored.ini", 11);
  std::memcpy(reply.appid, appid.constData(), static_cast<size_t>(appid.size()));
  // Three bytes of UTF-8 for one Chinese character plus the four of " key" make 7. The page must
  // decode them as text, not byte by byte.
  std::memcpy(reply.appkey, "\xE5\xAF\x86 key", 7);
  std::memcpy(reply.serverURL, "mqtts://a.example:8883\n<b>x</b>", 31);
  std::memcpy(reply.devsno, devsno.constData(), 32);
  box.Answer(CMD_MQTT_GET_PAR, 0, RecordBytes(reply));
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts4));
  // This name must go out in the request and still be on the page afterwards, although the reply
  // names "ignored.ini".
  RetypeKeys(window.cbb_cfgfile->lineEdit(), QStringLiteral("typed.ini"));

  Press(window.btn_Query);

  QCOMPARE(box.requests.size(), size_t{1});
  QCOMPARE(box.requests[0].cmd, uint16_t{CMD_MQTT_GET_PAR});
  TMQTT asked{};
  // The size is checked before the copy, as QCOMPARE leaves the test on a mismatch and memcpy then
  // never reads past a short payload.
  QCOMPARE(box.requests[0].payload.size(), sizeof asked);
  std::memcpy(&asked, box.requests[0].payload.data(), sizeof asked);
  // The whole record is compared, so a query may carry the file name alone: the App ID, key, URL
  // and serial number must all be zeros.
  TMQTT expected{};
  std::memcpy(expected.cfgfile, "typed.ini", 9);
  QVERIFY(std::memcmp(&asked, &expected, sizeof asked) == 0);

  QCOMPARE(Showing(window), QStringList({"typed.ini", "first", QStringLiteral("密 key"),
                                         "mqtts://a.example:8883\n<b>x</b>", QString(devsno)}));
  QVERIFY(presenter.messages.isEmpty());
  QCOMPARE(dir.ReadFile(QStringLiteral("config.ini")), kRemoteShown);
}

void RemoteParamsTest::failedQueryKeepsTheTexts_data() {
  QTest::addColumn<bool>("boxAttached");
  QTest::addColumn<int>("boxResult");

  QTest::newRow("no box") << false << 0;
  // The box's own result 3 does not reach the operator: both rows expect the same message with
  // code -1.
  QTest::newRow("box refuses") << true << 3;
}

void RemoteParamsTest::failedQueryKeepsTheTexts() {
  QFETCH(bool, boxAttached);
  QFETCH(int, boxResult);
  AppDir dir;
  dir.WriteConfig(kRemoteShown);
  const ModelBox box(Answering(CMD_MQTT_GET_PAR, boxAttached, boxResult));
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts4));
  const Texts before{"config.ini", "id", "key", "url", "sn"};
  Fill(window, before);
  // Taken after typing and before the click, so the later comparison shows whether the failed
  // query changed a control.
  const QStringList showing = Showing(window);

  Press(window.btn_Query);

  QCOMPARE(Shown(presenter), QStringList{"0:Failed to query,code:-1"});
  QCOMPARE(Showing(window), showing);
  QCOMPARE(dir.ReadFile(QStringLiteral("config.ini")), kRemoteShown);
}

void RemoteParamsTest::applySendsEveryFieldAndKeepsSerial_data() {
  QTest::addColumn<QString>("cfgfile");
  QTest::addColumn<QString>("appid");
  QTest::addColumn<QString>("appkey");
  QTest::addColumn<QString>("serverURL");
  QTest::addColumn<QString>("devsno");

  QTest::newRow("usual") << "mqtt.ini"
                         << "app-1"
                         << "k3y"
                         << "tcp://broker:1883"
                         << "SN0001";
  // An empty serial number is accepted: its field goes out as 32 zeros and MQTT_ID reads back
  // empty.
  QTest::newRow("empty serial") << "custom.ini"
                                << "app"
                                << ""
                                << "tcp://a"
                                << "";
  // Texts that fill their fields exactly carry no terminating zero, and the
  // neighbouring fields stay as they are.
  const QString han = QStringLiteral("远");  // 3 bytes in local 8-bit (UTF-8)
  // The widths are reached in bytes: the App Key has 42 x 3 + 2 = 128 and the serial number 10 x 3
  // + 2 = 32. Writing a terminating zero after any of them would spill into the next field or past
  // the record.
  QTest::newRow("every field full")
      << QString(32, u'c') << QString(128, u'i') << QString(42, han.front()) + "kk"
      << QString(256, u'u') << QString(10, han.front()) + "nn";
}

void RemoteParamsTest::applySendsEveryFieldAndKeepsSerial() {
  QFETCH(QString, cfgfile);
  QFETCH(QString, appid);
  QFETCH(QString, appkey);
  QFETCH(QString, serverURL);
  QFETCH(QString, devsno);
  AppDir dir;
  dir.WriteConfig(kRemoteShown);
  ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts4));
  Fill(window, {cfgfile, appid, appkey, serverURL, devsno});

  Press(window.btn_SetPar);

  const auto requests = box.Requests();
  QCOMPARE(requests.size(), size_t{1});
  QCOMPARE(requests[0].cmd, uint16_t{CMD_MQTT_SET_PAR});
  const auto sent = firmware_test::PayloadAs<TMQTT>(requests[0]);
  QCOMPARE(requests[0].payload.size(), sizeof sent);
  // The widths are written out as numbers instead of taken from the struct, so a changed field
  // size in TMQTT fails here.
  QCOMPARE(Field(sent.cfgfile), Padded(cfgfile, 32));
  QCOMPARE(Field(sent.appid), Padded(appid, 128));
  QCOMPARE(Field(sent.appkey), Padded(appkey, 128));
  QCOMPARE(Field(sent.serverURL), Padded(serverURL, 256));
  QCOMPARE(Field(sent.devsno), Padded(devsno, 32));
  // The box keeps the texts under the file's name.
  const auto kept = box.Box().Mqtt().find(cfgfile.toLocal8Bit().toStdString());
  // Must come before kept is dereferenced; it also shows that the name arrived byte for byte as
  // typed.
  QVERIFY(kept != box.Box().Mqtt().end());
  QCOMPARE(QByteArray::fromStdString(kept->second.appid), appid.toLocal8Bit());
  QCOMPARE(QByteArray::fromStdString(kept->second.serverURL), serverURL.toLocal8Bit());
  QCOMPARE(QByteArray::fromStdString(kept->second.devsno), devsno.toLocal8Bit());
  QCOMPARE(dir.ConfigValue(QStringLiteral("MQTT_ID")), devsno);
  // Storing the serial number must leave the other settings of the file alone.
  QCOMPARE(dir.ConfigValue(QStringLiteral("REMOTE")), QStringLiteral("1"));
  // Guards the next comparison: with an empty M2, a message without any text would pass as the
  // success message.
  QVERIFY(!M2().isEmpty());
  QCOMPARE(Shown(presenter), QStringList{"0:" + M2()});
}

void RemoteParamsTest::failedApplyHasKeptSerialFirst_data() {
  QTest::addColumn<bool>("boxAttached");

  QTest::newRow("box refuses") << true;
  QTest::newRow("no box") << false;
}

void RemoteParamsTest::failedApplyHasKeptSerialFirst() {
  QFETCH(bool, boxAttached);
  AppDir dir;
  dir.WriteConfig(kRemoteShown);
  ScriptedBox box;
  box.AcceptAll();
  if (boxAttached) {
    // The first Apply request is refused with result 7.
    box.Refuse(CMD_MQTT_SET_PAR, 1, 7);
  } else {
    // The box is gone before the first request, so onRequest never runs and keptWhenSent stays
    // "<not sent>".
    box.unplugAfter = 0;
  }
  // Looks at the file while the request is on its way.
  QString keptWhenSent = QStringLiteral("<not sent>");
  // Reading the file from inside the request proves the order: "SN-42" can be there only if it was
  // written before sending. A check after the click could not tell the two orders apart.
  box.onRequest = [&](const Request&) {
    keptWhenSent = dir.ConfigValue(QStringLiteral("MQTT_ID"));
  };
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts4));
  Fill(window, {"mqtt.ini", "id", "key", "url", "SN-42"});

  Press(window.btn_SetPar);

  QCOMPARE(keptWhenSent, boxAttached ? QStringLiteral("SN-42") : QStringLiteral("<not sent>"));
  QCOMPARE(dir.ConfigValue(QStringLiteral("MQTT_ID")), QStringLiteral("SN-42"));
  // A failed Apply reports the same text as a failed Query, again with -1 instead of the box's 7.
  QCOMPARE(Shown(presenter), QStringList{"0:Failed to query,code:-1"});
}

void RemoteParamsTest::tooLongTextIsRefusedBeforeAnythingHappens_data() {
  QTest::addColumn<bool>("query");
  QTest::addColumn<int>("field");  // index in Texts order
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");

  const QChar han = QStringLiteral("远").front();  // 3 bytes
  QTest::newRow("Query, config file 33 bytes")
      << true << 0 << QString(33, u'c') << "The config file name is longer than 32 bytes.";
  QTest::newRow("Apply, config file 33 bytes")
      << false << 0 << QString(33, u'c') << "The config file name is longer than 32 bytes.";
  QTest::newRow("Apply, App ID 129 bytes")
      << false << 1 << QString(129, u'i') << "The App ID is longer than 128 bytes.";
  // 43 characters would pass a limit counted in characters, but 43 x 3 = 129 bytes is one more
  // than the field holds.
  QTest::newRow("Apply, App Key 43 characters in 129 bytes")
      << false << 2 << QString(43, han) << "The App Key is longer than 128 bytes.";
  QTest::newRow("Apply, Server URL 257 bytes")
      << false << 3 << QString(257, u'u') << "The Server URL is longer than 256 bytes.";
  QTest::newRow("Apply, Device SN 40 characters")
      << false << 4 << QString(40, u'9') << "The Device SN is longer than 32 bytes.";
}

void RemoteParamsTest::tooLongTextIsRefusedBeforeAnythingHappens() {
  QFETCH(bool, query);
  QFETCH(int, field);
  QFETCH(QString, text);
  QFETCH(QString, message);
  AppDir dir;
  dir.WriteConfig(kRemoteShown);
  const ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts4));
  QStringList texts{"mqtt.ini", "id", "key", "url", "sn"};
  // Only one text is too long while the other four are short, so the message can come only from
  // the field under test.
  texts[field] = text;
  Fill(window, {texts[0], texts[1], texts[2], texts[3], texts[4]});

  Press(query ? window.btn_Query : window.btn_SetPar);

  QCOMPARE(Shown(presenter), QStringList{"P:" + message});
  QVERIFY(box.Requests().empty());
  QCOMPARE(dir.ReadFile(QStringLiteral("config.ini")), kRemoteShown);
  // The refused text stays in its control at full length, so the operator can shorten it instead
  // of typing it again.
  QCOMPARE(Showing(window), texts);
}

void RemoteParamsTest::unwritableConfigSendsNothing() {
  AppDir dir;
  // A directory where the file should be: no program can write it.
  QVERIFY(QDir().mkdir(dir.FilePath(QStringLiteral("config.ini"))));
  const ModelBox box;
  qx740::RecordingPresenter presenter;
  Tmain window;
  // There is no ShowOnPage here, unlike in the other tests: a directory in place of config.ini
  // holds no REMOTE=1.
  Fill(window, {"mqtt.ini", "id", "key", "url", "SN-1"});

  Press(window.btn_SetPar);

  // The serial number is stored before anything is sent, so a failed write ends Apply with no
  // request.
  QVERIFY(box.Requests().empty());
  QCOMPARE(presenter.messages.size(), 1);
  QCOMPARE(presenter.messages[0].source, qx740::MessageRequest::Source::kErrorReport);
  QVERIFY2(presenter.messages[0].text.contains(dir.FilePath(QStringLiteral("config.ini"))),
           qPrintable(presenter.messages[0].text));
}

void RemoteParamsTest::appKeyIsNeverWrittenDown() {
  AppDir dir;
  dir.WriteConfig(kRemoteShown);
  const QString secret = QStringLiteral("s3cret-app-key-7781");
  ScriptedBox box;
  box.AcceptAll();
  TMQTT reply{};
  // The reply carries the secret as well, so the last click also covers a key that comes from the
  // box.
  qx740::PutFixedText(reply.appkey, sizeof reply.appkey, secret.toStdString());
  box.Answer(CMD_MQTT_GET_PAR, 0, RecordBytes(reply));
  box.Refuse(CMD_MQTT_SET_PAR, 2, 5);  // the same request, refused the second time
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts4));
  Fill(window, {"mqtt.ini", "id", secret, "url", "SN-1"});

  Press(window.btn_SetPar);  // accepted
  Press(window.btn_SetPar);  // refused
  Press(window.btn_Query);

  QCOMPARE(window.edt_appkey->text(), secret);
  // Masked on screen, like the WiFi password.
  QCOMPARE(window.edt_appkey->displayText().size(), secret.size());
  // Equal length alone would also hold for the plain text, so each character of the key must be
  // absent from what is displayed.
  for (const QChar c : secret)
    QVERIFY(!window.edt_appkey->displayText().contains(c));
  // All three clicks reached the box, so the searches below cover an accepted Apply, a refused one
  // and a Query.
  QCOMPARE(box.requests.size(), size_t{3});
  QVERIFY(!window.mmo1->toPlainText().contains(secret));
  QVERIFY(!EverythingWritten(dir.Path()).contains(secret.toUtf8()));
  for (const QString& shown : Shown(presenter))
    QVERIFY2(!shown.contains(secret), qPrintable(shown));
}

void RemoteParamsTest::serverUrlLineBreaksAreCrLf_data() {
  QTest::addColumn<QByteArray>("reported");  // by the box on Query; empty: typed instead
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QByteArray>("sent");  // by Apply

  QTest::newRow("reported on one line")
      << QByteArray("tcp://a:1883") << QString() << "tcp://a:1883" << QByteArray("tcp://a:1883");
  QTest::newRow("reported over two lines")
      << QByteArray("tcp://a\r\ntcp://b") << QString() << "tcp://a\ntcp://b"
      << QByteArray("tcp://a\r\ntcp://b");
  // The empty line and the final break must both survive: three CR LF pairs become three line
  // breaks in the memo and three pairs again when sent.
  QTest::newRow("reported with an empty line and a final break")
      << QByteArray("a\r\n\r\nb\r\n") << QString() << "a\n\nb\n"
      << QByteArray("a\r\n\r\nb\r\n");
  // The memo has one kind of line break; what the box reported goes back
  // as it came, byte for byte, until the operator edits it.
  QTest::newRow("reported with a lone LF") << QByteArray("tcp://a\ntcp://b") << QString()
                                           << "tcp://a\ntcp://b" << QByteArray("tcp://a\ntcp://b");
  QTest::newRow("reported with a lone CR") << QByteArray("tcp://a\rtcp://b") << QString()
                                           << "tcp://a\ntcp://b" << QByteArray("tcp://a\rtcp://b");
  // No single rule for line breaks can give these bytes back, since LF, CR and CR LF all look
  // alike in the memo.
  QTest::newRow("reported with all three breaks")
      << QByteArray("a\nb\rc\r\nd") << QString() << "a\nb\nc\nd" << QByteArray("a\nb\rc\r\nd");
  // 127 + 1 + 128 bytes fill the field. Turning the LF into CR LF would make 257, too long to
  // send.
  QTest::newRow("reported full, with one LF")
      << QByteArray(127, 'a') + "\n" + QByteArray(128, 'b') << QString()
      << QString(127, u'a') + "\n" + QString(128, u'b')
      << QByteArray(127, 'a') + "\n" + QByteArray(128, 'b');
  QTest::newRow("typed over two lines") << QByteArray() << "tcp://a\ntcp://b"
                                        << "tcp://a\ntcp://b" << QByteArray("tcp://a\r\ntcp://b");
  // Each break takes two bytes of the 256-byte field: 85 x "a", CR, LF,
  // then "a" fills it exactly.
  QTest::newRow("typed breaks fill the field")
      << QByteArray() << QString("a\n").repeated(85) + "a" << QString("a\n").repeated(85) + "a"
      << QByteArray("a\r\n").repeated(85) + "a";
}

// The memo's line breaks travel as CR LF, and a reply's CR LF is one line
// break, so that Query followed by Apply sends back what the box reported.
void RemoteParamsTest::serverUrlLineBreaksAreCrLf() {
  QFETCH(QByteArray, reported);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  QFETCH(QByteArray, sent);
  AppDir dir;
  dir.WriteConfig(kRemoteShown);
  ScriptedBox box;
  box.AcceptAll();
  TMQTT reply{};
  // A full report of 256 bytes leaves no terminating zero. In the typed rows the size is 0 and
  // nothing is copied.
  std::memcpy(reply.serverURL, reported.constData(), static_cast<size_t>(reported.size()));
  box.Answer(CMD_MQTT_GET_PAR, 0, RecordBytes(reply));
  qx740::RecordingPresenter presenter;
  Tmain window;
  QVERIFY(firmware_test::ShowOnPage(window, window.ts4));

  // An empty "typed" selects the Query path, where the memo is not edited before Apply; that is
  // why the reported breaks must return unchanged.
  if (typed.isEmpty()) {
    Press(window.btn_Query);
  } else {
    RetypeKeys(window.mmo_ServerURL, typed);
  }
  QCOMPARE(window.mmo_ServerURL->toPlainText(), shown);
  Press(window.btn_SetPar);

  // Filtered by command, because the reported rows also send a Query request before this one.
  const auto sets = box.Requests(CMD_MQTT_SET_PAR);
  QCOMPARE(sets.size(), size_t{1});
  QCOMPARE(Field(firmware_test::PayloadAs<TMQTT>(sets[0]).serverURL),
           sent + QByteArray(256 - sent.size(), '\0'));
  // The single message belongs to Apply; a successful Query before it adds none.
  QCOMPARE(Shown(presenter), QStringList{"0:" + M2()});
}

QTEST_MAIN(RemoteParamsTest)
#include "remote_params_test.moc"
