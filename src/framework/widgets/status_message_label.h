#pragma once
#include "framework/fw_export.h"

#include <QLabel>

namespace qrv::fw {

// The label of a status bar that shows the framework's StatusMessage (the result of the last
// action) and empties when the note is cleared; a long note is cut with an ellipsis, whole in its
// tooltip. Named lblMensagem.
class QRV_FW_EXPORT StatusMessageLabel : public QLabel {
    Q_OBJECT
public:
    explicit StatusMessageLabel(QWidget* parent = nullptr);

    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showNote(const QString& text);
    void elide();

    QString m_full;
};

} // namespace qrv::fw
