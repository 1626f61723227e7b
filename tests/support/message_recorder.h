#pragma once
// Records the framework's modal messages in a test and answers them: the next-answer hook first,
// then the scripted answers in order, then Ok.
#include "framework/services/message_hook.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace qrv::test {

class MessageRecorder {
public:
    // Where the error display (guard, MensErro's display) goes: through the message hook as the
    // framework's default does, or into errors() apart from the modal messages.
    enum class Errors { AsMessages, Apart };

    explicit MessageRecorder(Errors errors = Errors::AsMessages);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // Texts of the modal messages, in order; everything the user was told (messages, then errors).
    QStringList texts() const;
    QStringList all() const { return texts() + errors; }
    QString lastText() const { return shown.empty() ? QString() : shown.back().second; }
    fw::MsgKind lastKind() const { return shown.back().first; }
    void clear();
    // The messages as a list of (kind, text).
    auto begin() const { return shown.begin(); }
    auto end() const { return shown.end(); }
    qsizetype size() const { return qsizetype(shown.size()); }
    bool isEmpty() const { return shown.empty(); }

    std::vector<std::pair<fw::MsgKind, QString>> shown;
    std::deque<int> answers; // the next answers, in order (Ok once they run out)
    QStringList errors;      // what reached the error display (Errors::Apart only)
    // Asked first for every message; an answer it gives wins over the scripted ones.
    std::function<std::optional<int>(fw::MsgKind, const QString&)> nextAnswer;

private:
    int answer(fw::MsgKind kind, const QString& text);

    bool m_errorsApart;
    fw::ScopedMessageHook m_hook;
};

} // namespace qrv::test
