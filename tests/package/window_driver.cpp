// A Qt plugin that drives the installed qx740-config from inside, so that
// the package test can run the real program offscreen without any hook in
// the program itself. Qt loads it when asked through the environment:
//   QT_PLUGIN_PATH=<folder holding generic/> QT_QPA_GENERIC_PLUGINS=qx740driver
// Once the window "main" is shown it clicks the labels named in
// QX740_DRIVER_CLICK (comma-separated, e.g. lbl9), then writes the window's
// title and the log pane's lines to the file QX740_DRIVER_OUT and closes
// the window.

#include <QApplication>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

QWidget* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("main") && widget->isVisible()) return widget;
  }
  return nullptr;
}

void Click(QWidget* target) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  const QPointF global = target->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
}

class Driver : public QObject {
 public:
  explicit Driver(QObject* parent) : QObject(parent) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
  }

 private:
  void Poll() {
    QWidget* window = MainWindow();
    if (window == nullptr) return;
    timer_.stop();
    QByteArray report;
    const QStringList clicks =
        qEnvironmentVariable("QX740_DRIVER_CLICK").split(u',', Qt::SkipEmptyParts);
    for (const QString& name : clicks) {
      auto* label = window->findChild<QLabel*>(name);
      report += "click " + name.toUtf8() + (label != nullptr ? " done\n" : " missing\n");
      if (label != nullptr) Click(label);
    }
    report += "title " + window->windowTitle().toUtf8() + '\n';
    if (auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("mmo1"))) {
      for (const QString& line : log->toPlainText().split(u'\n'))
        report += "log " + line.toUtf8() + '\n';
    }
    QFile out(qEnvironmentVariable("QX740_DRIVER_OUT"));
    if (out.open(QIODevice::WriteOnly)) out.write(report);
    window->close();
  }

  QTimer timer_;
};

}  // namespace

class WindowDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_driver.json")

 public:
  QObject* create(const QString& key, const QString& /*parameters*/) override {
    if (key.compare(QLatin1String("qx740driver"), Qt::CaseInsensitive) != 0) return nullptr;
    return new Driver(nullptr);  // Qt deletes what its plugins create
  }
};

#include "window_driver.moc"
