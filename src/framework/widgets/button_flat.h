#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/handler_relay.h"

#include <QIcon>
#include <QPixmap>
#include <QToolButton>
#include <functional>

namespace qrv::fw {

// A flat tool button (21 x 21 by default) with a glyph and a separate glyph for the disabled look.
// OnClick runs on a user's click (through the guard) and on click() from code, where its exception
// reaches the caller - so a screen can run a command by clicking its button. A disabled button
// ignores both.
class QRV_FW_EXPORT TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent = nullptr, const QString& name = {});

    std::function<void(QObject* sender)> OnClick;

    void setGlyph(const QPixmap& glyph);
    void setDisabledGlyph(const QPixmap& glyph);
    // Left and top inside the parent, with the button's size (21 x 21 unless set).
    void place(int left, int top, int width = 21, int height = 21);

    // Runs the click from code (hides QAbstractButton::click): OnClick's exception passes on.
    void click();

protected:
    // A glyph says nothing to a screen reader: the button is named by its hint.
    bool event(QEvent* e) override;

private:
    void onClicked();
    void updateIcon();
    QPixmap m_glyph, m_disabledGlyph;
    QString m_namedBy; // the hint the accessible name was taken from
    HandlerRelay m_relay;
};

} // namespace qrv::fw
