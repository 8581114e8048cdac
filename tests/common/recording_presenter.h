#pragma once
// A message presenter for tests: records every message the window would
// show and answers with a chosen button, while it lives.

#include <QList>
#include <QStringList>

#include "ui/support/messages.h"

namespace qx740 {

class RecordingPresenter : public MessagePresenter {
 public:
  RecordingPresenter() { SetMessagePresenter(this); }
  ~RecordingPresenter() override {
    // Puts back whatever replaced this one meanwhile.
    MessagePresenter* current = SetMessagePresenter(nullptr);
    if (current != this) SetMessagePresenter(current);
  }
  RecordingPresenter(const RecordingPresenter&) = delete;
  RecordingPresenter& operator=(const RecordingPresenter&) = delete;

  int Show(const MessageRequest& request, QWidget* /*parent*/) override {
    messages.append(request);
    return answer;
  }
  QStringList Texts() const {
    QStringList texts;
    for (const MessageRequest& message : messages)
      texts.append(message.text);
    return texts;
  }

  QList<MessageRequest> messages;
  int answer = IDOK;
};

}  // namespace qx740
