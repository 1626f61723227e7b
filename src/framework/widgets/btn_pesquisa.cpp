/*
 * Runs a record search from a button click. An optional handler may call it off first, then the
 * data set is checked, the search dialog is shown, and only an accepted search reaches OnAfterPesq
 * and the focus change. The constructor ties OnClick to pesquisar, so a click and a direct call
 * take the same path, though a click drops the bool result.
 */
#include "framework/widgets/btn_pesquisa.h"

#include "framework/widgets/glyphs.h"
#include "framework/dialogs/lookup.h"
#include "framework/services/services.h"

#include "core/client_data_set.h"
#include "core/data_source.h"

namespace qrv::fw {

TBtnPesquisa::TBtnPesquisa(QWidget* parent, const QString& name) : TButtonFlat(parent, name)
{
    setToolTip(QStringLiteral("Pesquisar"));
    setGlyph(glyphs::search());
    OnClick = [this](QObject*) { pesquisar(); };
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
    // With Title empty and EmptyError "clientes", the dialog is titled "clientes"; with both empty
    // it is "Pesquisar".
    if (title.isEmpty())
        title = EmptyError.isEmpty() ? QStringLiteral("Pesquisar") : EmptyError;
    if (!Pesquisar_Plus(*DataSource, title, false, true))
        return false;
    if (OnAfterPesq)
        OnAfterPesq(this);
    // The focus policy is tested because setFocus from code would give focus even to a NoFocus
    // widget.
    if (Associate && Associate->isEnabled() && Associate->focusPolicy() != Qt::NoFocus)
        Associate->setFocus();
    return true;
}

} // namespace qrv::fw
