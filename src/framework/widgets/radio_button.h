#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/handler_relay.h"

#include <QRadioButton>
#include <functional>

namespace qrv::fw {

// A radio button whose OnClick runs when it becomes selected, by the user (through the guard) or
// from code with setChecked(true) (its exception reaches the caller). Selecting the button that is
// already selected runs nothing. Call setChecked through this class (it hides the base's).
class QRV_FW_EXPORT TRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent = nullptr, const QString& name = {}, const QString& text = {});

    std::function<void(QObject* sender)> OnClick;

    void setChecked(bool on);
    bool Checked() const { return isChecked(); }

private:
    void onToggled(bool on);
    HandlerRelay m_relay;
};

} // namespace qrv::fw
