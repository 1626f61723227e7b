#pragma once
// Captures the framework's modal messages in a test and answers them from a script.
#include "framework/services/message_hook.h"

#include <QString>
#include <deque>
#include <utility>
#include <vector>

class MessageRecorder {
public:
    MessageRecorder()
        : m_hook([this](qrv::fw::MsgKind kind, const QString& text) {
              shown.emplace_back(kind, text);
              if (answers.empty())
                  return qrv::fw::ModalResult::Ok;
              const int a = answers.front();
              answers.pop_front();
              return a;
          })
    {
    }

    std::vector<std::pair<qrv::fw::MsgKind, QString>> shown;
    std::deque<int> answers; // the next answers, in order (Ok once they run out)

    QString lastText() const { return shown.empty() ? QString() : shown.back().second; }
    qrv::fw::MsgKind lastKind() const { return shown.back().first; }

private:
    qrv::fw::ScopedMessageHook m_hook;
};
