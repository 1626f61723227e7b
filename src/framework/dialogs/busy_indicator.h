#pragma once
#include "framework/fw_export.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QTimer;

namespace qrv::fw {

// The busy indicator frmAvi: a small frameless window over the main form with an animation and a
// caption. Activations nest (each ActiveShowAvi needs one DeactiveShowAvi); the innermost caption
// is shown. It animates while a server call runs (the connection keeps painting, user input waits).
class QRV_FW_EXPORT BusyIndicator : public QWidget {
    Q_OBJECT
public:
    static BusyIndicator& instance();

    void activate(QWidget* mainForm, int kind, const QString& caption);
    void deactivate();
    int depth() const { return m_captions.size(); }
    QString currentCaption() const;
    int frame() const { return m_frame; } // animation step, for tests

    // Default caption of a kind (1: "Aguarde...").
    static QString defaultCaption(int kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    explicit BusyIndicator(QWidget* parent = nullptr);
    void placeOver(QWidget* mainForm);
    QStringList m_captions;
    QLabel* m_label = nullptr;
    QTimer* m_timer = nullptr;
    int m_frame = 0;
    QPointer<QWidget> m_previousActive;
};

// The names module code calls. mainForm may be null (then the active window, or the screen, is used).
QRV_FW_EXPORT void ActiveShowAvi(QWidget* mainForm, int kind, const QString& caption = {});
QRV_FW_EXPORT void DeactiveShowAvi();

} // namespace qrv::fw
