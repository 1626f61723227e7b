/*
 * Puts modal messages, choices and text prompts to the user, or to a hook that answers in the
 * user's place. Each of the three asking functions tries its hook first, falls back to a fixed
 * answer when there is no application object, and only then builds a Qt dialog. The two hooks are
 * held in function-local statics, so setting one changes every later call until it is replaced.
 */
#include "framework/services/message_hook.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace qrv::fw {

namespace {

// Returned by reference so that the setters and ScopedMessageHook replace the one shared hook;
// being a local static, it exists from the first call, whatever the order of static
// initialization.
MessageHook& messageHook()
{
    static MessageHook hook;
    return hook;
}

TextInputHook& textInputHook()
{
    static TextInputHook hook;
    return hook;
}

QString defaultCaption(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error:
        return QStringLiteral("Erro");
    case MsgKind::Warning:
        return QStringLiteral("Atenção");
    case MsgKind::Information:
        return QStringLiteral("Informação");
    case MsgKind::Confirmation:
        return QStringLiteral("Confirmação");
    }
    return {};
}

QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Error:
        return QMessageBox::Critical;
    case MsgKind::Warning:
        return QMessageBox::Warning;
    case MsgKind::Information:
        return QMessageBox::Information;
    case MsgKind::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// An open modal dialog comes before the active window, so a message raised from inside a dialog
// lies over that dialog. Null when there is neither, and the box then has no parent.
QWidget* dialogParent()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

} // namespace

void setMessageHook(MessageHook hook)
{
    messageHook() = std::move(hook);
}

bool hasMessageHook()
{
    return bool(messageHook());
}

int showMessage(MsgKind kind, const QString& text, MsgButtons buttons, const QString& caption)
{
    // The hook's answer goes back unchecked, and the hook sees neither the buttons nor the
    // caption.
    if (messageHook())
        return messageHook()(kind, text);
    // No widget can exist without an application object. An Ok message counts as read, every other
    // set as cancelled; YesNo also gives Cancel (2) here, so callers should test for Yes rather
    // than for No.
    if (!qApp)
        return buttons == MsgButtons::Ok ? ModalResult::Ok : ModalResult::Cancel;

    QMessageBox box(iconOf(kind), caption.isEmpty() ? defaultCaption(kind) : caption, text,
                    QMessageBox::NoButton, dialogParent());
    box.setObjectName(QStringLiteral("msgBox"));
    struct Choice {
        QPushButton* button;
        int result;
    };
    // The order of adding matters: the first choice becomes the default button and the last one
    // answers Esc. With YesNoCancel, Enter gives Yes (6) and Esc gives Cancel (2).
    std::vector<Choice> choices;
    auto add = [&](const QString& label, QMessageBox::ButtonRole role, int result) {
        choices.push_back({box.addButton(label, role), result});
    };
    switch (buttons) {
    case MsgButtons::Ok:
        add(QStringLiteral("OK"), QMessageBox::AcceptRole, ModalResult::Ok);
        break;
    case MsgButtons::OkCancel:
        add(QStringLiteral("OK"), QMessageBox::AcceptRole, ModalResult::Ok);
        add(QStringLiteral("Cancelar"), QMessageBox::RejectRole, ModalResult::Cancel);
        break;
    case MsgButtons::YesNo:
        add(QStringLiteral("&Sim"), QMessageBox::YesRole, ModalResult::Yes);
        add(QStringLiteral("&Não"), QMessageBox::NoRole, ModalResult::No);
        break;
    case MsgButtons::YesNoCancel:
        add(QStringLiteral("&Sim"), QMessageBox::YesRole, ModalResult::Yes);
        add(QStringLiteral("&Não"), QMessageBox::NoRole, ModalResult::No);
        add(QStringLiteral("Cancelar"), QMessageBox::RejectRole, ModalResult::Cancel);
        break;
    }
    box.setDefaultButton(choices.front().button);
    // Esc answers the last choice (No / Cancel), or OK when it is the only one.
    box.setEscapeButton(choices.back().button);
    box.exec();
    // The buttons are custom ones, for which exec() returns no standard button code, so the answer
    // is found by comparing the clicked button's pointer.
    for (const Choice& c : choices)
        if (box.clickedButton() == c.button)
            return c.result;
    return choices.back().result;
}

int askChoice(const QString& text, const std::vector<MsgChoice>& choices, int safe, const QString& caption)
{
    const auto offered = [&](int answer) {
        return std::any_of(choices.begin(), choices.end(),
                           [answer](const MsgChoice& c) { return c.result == answer; });
    };
    // A hook made for plain messages may answer something not on offer. With choices 10 and 11 and
    // safe 11, a hook returning Ok (1) yields 11.
    if (messageHook()) {
        const int answer = messageHook()(MsgKind::Confirmation, text);
        return offered(answer) ? answer : safe;
    }
    if (!qApp)
        return safe;
    QMessageBox box(QMessageBox::Question,
                    caption.isEmpty() ? defaultCaption(MsgKind::Confirmation) : caption, text,
                    QMessageBox::NoButton, dialogParent());
    box.setObjectName(QStringLiteral("msgBox"));
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (const MsgChoice& c : choices) {
        // With results 10, 11 and 2 and safe 2, the roles are Accept, Destructive and Reject. When
        // the safe choice is listed first, no button gets AcceptRole, because the list is no
        // longer empty at the next one.
        const QMessageBox::ButtonRole role = c.result == safe  ? QMessageBox::RejectRole
                                             : buttons.empty() ? QMessageBox::AcceptRole
                                                               : QMessageBox::DestructiveRole;
        QPushButton* b = box.addButton(c.label, role);
        buttons.emplace_back(b, c.result);
        // Matched by result, so `safe` has to be among the choices for the box to get its default
        // and Esc buttons here.
        if (c.result == safe) {
            box.setDefaultButton(b);
            box.setEscapeButton(b);
        }
    }
    box.exec();
    for (const auto& [button, result] : buttons)
        if (box.clickedButton() == button)
            return result;
    return safe;
}

void setTextInputHook(TextInputHook hook)
{
    textInputHook() = std::move(hook);
}

std::optional<QString> askText(const QString& caption, const QString& prompt, const QString& initial)
{
    if (textInputHook())
        return textInputHook()(prompt, initial);
    if (!qApp)
        return std::nullopt;
    QInputDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("dlgTexto"));
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancelar"));
    // Only a cancelled dialog gives nullopt; accepting an empty field returns an empty string,
    // which callers must tell apart.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

// The current hook is copied in the initializer, before the body replaces it.
ScopedMessageHook::ScopedMessageHook(MessageHook hook) : m_previous(messageHook())
{
    messageHook() = std::move(hook);
}

ScopedMessageHook::~ScopedMessageHook()
{
    // Also undoes any setMessageHook() call made during the scope. Nested scopes must end in
    // reverse order, or an older hook comes back.
    messageHook() = std::move(m_previous);
}

} // namespace qrv::fw
