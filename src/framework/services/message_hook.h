#pragma once
#include "framework/fw_export.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace qrv::fw {

// What a modal message is for.
enum class MsgKind { Error, Warning, Information, Confirmation };

// Answers of modal messages, as fixed numbers: a dialog's result and a hook's answer are plain ints.
namespace ModalResult {
inline constexpr int None = 0;
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace ModalResult

// Buttons offered by a modal message.
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
using Buttons = MsgButtons;

// Test hook for every modal message of the framework (TMessages::ShowMsg, MensErro, the default
// error display): when set, it receives the kind and the text instead of a QMessageBox being shown,
// and its return value is the answer (ModalResult). An empty function removes it.
using MessageHook = std::function<int(MsgKind kind, const QString& text)>;
QRV_FW_EXPORT void setMessageHook(MessageHook hook);
QRV_FW_EXPORT bool hasMessageHook();

// Shows a modal message (or hands it to the hook) and returns the answer.
QRV_FW_EXPORT int showMessage(MsgKind kind, const QString& text, MsgButtons buttons,
                              const QString& caption = {});

// One answer of askChoice: the button's label (with its & mnemonic) and the answer it gives.
struct MsgChoice {
    QString label;
    int result = ModalResult::None;
};

// A question whose buttons say what each answer does ("Gravar e fechar", ...). The answer that
// loses nothing, `safe`, is the default button and Esc's; an answer that is none of the choices
// (a closed box, a hook's Ok) counts as `safe` too. The hook sees it as a Confirmation.
QRV_FW_EXPORT int askChoice(const QString& text, const std::vector<MsgChoice>& choices, int safe,
                            const QString& caption = {});

// Test hook for the framework's text prompts (the name of a saved option set): returns the text,
// or nullopt for a cancelled prompt. An empty function removes it.
using TextInputHook = std::function<std::optional<QString>(const QString& prompt, const QString& initial)>;
QRV_FW_EXPORT void setTextInputHook(TextInputHook hook);
// A modal text prompt (QInputDialog) or the hook; nullopt when cancelled.
QRV_FW_EXPORT std::optional<QString> askText(const QString& caption, const QString& prompt,
                                             const QString& initial = {});

// Installs a message hook for the life of the scope and restores the previous one.
class QRV_FW_EXPORT ScopedMessageHook {
public:
    explicit ScopedMessageHook(MessageHook hook);
    ~ScopedMessageHook();
    ScopedMessageHook(const ScopedMessageHook&) = delete;
    ScopedMessageHook& operator=(const ScopedMessageHook&) = delete;

private:
    MessageHook m_previous;
};

} // namespace qrv::fw
