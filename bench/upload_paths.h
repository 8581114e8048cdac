#pragma once
// The two ways an upload benchmark drives the same exchanges: through the
// window (Upload pressed, the event loop running the upload to its end) and
// as a plain loop of the command routines over whatever link is registered.

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QStringList>

#include "protocol/command.h"
#include "protocol/upload_plan.h"
#include "tests/common/recording_presenter.h"
#include "tests/common/upload_chunks.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/support/messages.h"

namespace qx740::bench {

// Presses Upload and runs the event loop until the upload has ended.
inline bool WindowUpload(Tmain& window, RecordingPresenter& presenter) {
  presenter.messages.clear();
  window.btn_upload->click();
  QPointer<FirmwareUpload> upload =
      window.findChild<FirmwareUpload*>(QString(), Qt::FindDirectChildrenOnly);
  if (upload) {
    QEventLoop loop;
    QObject::connect(upload, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return presenter.Texts() == QStringList{QStringLiteral("File transfer operation completed")};
}

// The same exchanges in a plain loop: read the file, start, chunks, check.
inline bool CommandRoutineUpload(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  const uint32_t sum = FileByteSum(data, static_cast<size_t>(bytes.size()));
  int32_t result = cmd_upload_start(0, "bench.bin", static_cast<int32_t>(bytes.size()),
                                    static_cast<int32_t>(sum));
  for (const UploadChunk& chunk : UploadChunks(bytes.size())) {
    if (result != 0) break;
    result = cmd_upload_tran(0, chunk.addr, data + chunk.addr, chunk.size);
  }
  if (result == 0) result = cmd_upload_crc(0);
  return result == 0;
}

}  // namespace qx740::bench
