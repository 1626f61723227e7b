/*
 * Answers each modal message through a hook held for the object's lifetime: the message is noted
 * first, then answered by the callback, the queue or Ok.
 */
#include "message_recorder.h"

#include "framework/services/guard.h"

namespace qrv::test {

MessageRecorder::MessageRecorder(Errors errors)
    : m_errorsApart(errors == Errors::Apart),
      m_hook([this](fw::MsgKind kind, const QString& text) { return answer(kind, text); })
{
    if (m_errorsApart)
        fw::setErrorDisplay([this](const QString& text) { this->errors << text; });
}

MessageRecorder::~MessageRecorder()
{
    if (m_errorsApart)
        fw::setErrorDisplay({});
}

int MessageRecorder::answer(fw::MsgKind kind, const QString& text)
{
    shown.emplace_back(kind, text);
    // An answer given here leaves the queue untouched for the next message.
    if (nextAnswer)
        if (const std::optional<int> a = nextAnswer(kind, text))
            return *a;
    if (answers.empty())
        return fw::ModalResult::Ok;
    const int a = answers.front();
    answers.pop_front();
    return a;
}

QStringList MessageRecorder::texts() const
{
    QStringList out;
    for (const auto& m : shown)
        out << m.second;
    return out;
}

// Scripted answers and nextAnswer survive; only the record starts over.
void MessageRecorder::clear()
{
    shown.clear();
    errors.clear();
}

} // namespace qrv::test
