/*
 * Turns a click, or Ctrl+Enter caught on the associated control, into one run of the lookup. That
 * run goes through the before hook, the check of the list, the lookup window and, only after a
 * pick, the after hook and the move of focus. The key works only for a control given through
 * setAssociate, since that is where the event filter is installed.
 */
#include "framework/dialogs/btn_pesquisa.h"

#include "framework/dialogs/lookup.h"
#include "framework/services/guard.h"
#include "framework/services/routines.h"
#include "framework/widgets/glyphs.h"

#include "core/client_data_set.h"
#include "core/data_source.h"

#include <QKeyEvent>

namespace qrv::fw {

TBtnPesquisa::TBtnPesquisa(QWidget* parent, const QString& name) : TButtonFlat(parent, name)
{
    setToolTip(QStringLiteral("Pesquisar"));
    // A control of its form, not of a toolbar: Tab reaches it (a click still leaves the focus).
    setFocusPolicy(Qt::TabFocus);
    setGlyph(glyphs::search());
    OnClick = [this](QObject*) { pesquisar(); };
}

void TBtnPesquisa::setAssociate(QWidget* control)
{
    // Passing null only detaches the button from the old control.
    if (Associate)
        Associate->removeEventFilter(this);
    Associate = control;
    if (control)
        control->installEventFilter(this);
}

bool TBtnPesquisa::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Associate && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier)) {
            if (isEnabled())
                guard([this] { click(); });
            // Swallowed even while the button is disabled, so the control itself does not act on
            // the key.
            return true;
        }
    }
    return TButtonFlat::eventFilter(watched, event);
}

bool TBtnPesquisa::pesquisar()
{
    bool proceed = true;
    if (OnBeforePesq)
        OnBeforePesq(this, proceed);
    if (!proceed)
        return false;
    core::ClientDataSet* ds = DataSource ? DataSource->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty()) {
        const QString what = EmptyError.isEmpty() ? QStringLiteral("pesquisa") : EmptyError;
        MensErro(QStringLiteral("Não há registros de %1 para pesquisar.").arg(what));
    }
    QString title = Title;
    if (title.isEmpty())
        title = EmptyError.isEmpty() ? QStringLiteral("Pesquisar") : EmptyError;
    if (!Pesquisar_Plus(*DataSource, title, false, true))
        return false;
    if (OnAfterPesq)
        OnAfterPesq(this);
    // Tested after OnAfterPesq, which may have disabled the control or deleted it; the QPointer is
    // then null.
    if (Associate && Associate->isEnabled() && Associate->focusPolicy() != Qt::NoFocus)
        Associate->setFocus();
    return true;
}

} // namespace qrv::fw
