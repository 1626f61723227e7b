#pragma once
#include "framework/fw_export.h"
#include "framework/widgets/button_flat.h"

#include <QPointer>
#include <functional>

namespace qrv::core {
class DataSource;
}

namespace qrv::fw {

// The lookup button: a 21 x 21 flat button that opens the single-choice lookup (Pesquisar_Plus)
// over its DataSource. On a click: OnBeforePesq(sender, proceed) runs first (proceed starts true;
// false opens nothing); an empty or closed list shows "Não há registros de <EmptyError> para
// pesquisar." as an error; OnAfterPesq runs only after the user picked a row, which is then the
// list's current row, and the focus goes to the Associate control when it can take it. Unlike a
// toolbar button it is reached with Tab; Ctrl+Enter on the Associate control presses it too.
class QRV_FW_EXPORT TBtnPesquisa : public TButtonFlat {
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget* parent = nullptr, const QString& name = {});

    QPointer<QWidget> Associate; // set through setAssociate for its Ctrl+Enter
    void setAssociate(QWidget* control);
    core::DataSource* DataSource = nullptr;
    QString EmptyError; // name of what the list holds, for the empty-list error
    QString Title;      // title of the lookup window; empty: EmptyError, else "Pesquisar"

    std::function<void(QObject* sender, bool& proceed)> OnBeforePesq;
    std::function<void(QObject* sender)> OnAfterPesq;

    // The lookup itself (what a click runs); true when a row was picked.
    bool pesquisar();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace qrv::fw
