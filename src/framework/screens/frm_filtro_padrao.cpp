/*
 * Builds the base filter dialog in code and keeps named sets of option lines in the settings
 * store. The menu entries for saving and loading click the matching buttons, and the buttons call
 * virtual handlers, so an override is reached by either route. Saving writes the lines of m_opcoes
 * under a name; loading and deleting first let the user pick a name through cdsCarregaOpcoes. The
 * sets are filed by operator and screen code, so the code should be set before they are used. A
 * cancelled step throws Abort, which also stops an override that called the base handler.
 */
#include "framework/screens/frm_filtro_padrao.h"

#include "framework/connection/session.h"
#include "framework/dialogs/lookup.h"
#include "framework/services/abort.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"
#include "framework/services/messages.h"
#include "framework/services/routines.h"
#include "framework/services/settings.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/glyphs.h"

#include "core/client_data_set.h"
#include "core/data_source.h"
#include "core/errors.h"
#include "core/field.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace qrv::fw {

namespace {

// Both the size of the NMOPCAO field and the limit checked before saving, so that a stored name
// fits the field when it is listed. It counts the characters before encoding.
constexpr int kMaxOptionName = 100;

// Turns a name into one settings key. QSettings reads a slash as the start of a subgroup, so "A/B"
// has to become "A%2FB". The result is plain ASCII, so fromLatin1 loses nothing.
QString encodeKey(const QString& s)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(s));
}

// Reverses encodeKey. The keys are ASCII, and the percent sequences are read as UTF-8, which
// restores accented letters.
QString decodeKey(const QString& s)
{
    return QUrl::fromPercentEncoding(s.toLatin1());
}

} // namespace

TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget* parent) : TModalForm(parent)
{
    setObjectName(QStringLiteral("frmFiltroPadrao"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    lblCodTela = new QLabel(this);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lblCodTela);

    grbFiltroPadrao = new QGroupBox(this);
    grbFiltroPadrao->setObjectName(QStringLiteral("grbFiltroPadrao"));
    grbFiltroPadrao->setMinimumSize(372, 151);
    layout->addWidget(grbFiltroPadrao, 1);

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    auto* menuLayout = new QHBoxLayout(panMenu);
    menuLayout->setContentsMargins(2, 2, 2, 2);
    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    auto* buttons = new QHBoxLayout(panBotoes);
    buttons->setContentsMargins(0, 0, 0, 0);
    menuLayout->addWidget(panBotoes);

    // Without text the button shows its glyph alone, and the hint is then its only wording. The
    // caller still has to add the button to the layout.
    auto button = [this](const char* name, const QString& text, const QString& hint, const QPixmap& glyph) {
        auto* b = new TButtonFlat(panBotoes, QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setGlyph(glyph);
        b->setDisabledGlyph(glyphs::disabled(glyph));
        b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        b->setMinimumHeight(25);
        b->setFocusPolicy(Qt::TabFocus); // the dialog is used by keyboard too
        return b;
    };
    btfSaveOpc = button("btfSaveOpc", {}, QStringLiteral("Salvar opções"), glyphs::save());
    btfLoadOpc = button("btfLoadOpc", {}, QStringLiteral("Carregar opções"), glyphs::load());
    sbtConfirma =
        button("sbtConfirma", QStringLiteral("&Confirmar"), QStringLiteral("Confirmar"), glyphs::confirm());
    sbtFechar = button("sbtFechar", QStringLiteral("&Fechar"), QStringLiteral("Fechar sem confirmar"),
                       glyphs::cancel());
    auto* opcoes = btfOpcoes =
        button("btfOpcoes", QStringLiteral("&Opções"), QStringLiteral("Opções salvas"), glyphs::filter());
    // Confirmar is the default button (Enter), drawn so.
    QFont bold = sbtConfirma->font();
    bold.setBold(true);
    sbtConfirma->setFont(bold);
    // A click opens the attached menu at once, so this button gets no OnClick.
    opcoes->setPopupMode(QToolButton::InstantPopup);
    buttons->addWidget(btfSaveOpc);
    buttons->addWidget(btfLoadOpc);
    buttons->addWidget(opcoes);
    buttons->addStretch();
    buttons->addWidget(sbtConfirma);
    buttons->addWidget(sbtFechar);
    layout->addWidget(panMenu);

    // The lambdas call the virtual handlers at click time, when the derived object is complete, so
    // its overrides run.
    sbtConfirma->OnClick = [this](QObject* sender) { sbtConfirmaClick(sender); };
    sbtFechar->OnClick = [this](QObject*) { Close(); };
    btfSaveOpc->OnClick = [this](QObject* sender) { btfSaveOpcClick(sender); };
    btfLoadOpc->OnClick = [this](QObject* sender) { btfLoadOpcClick(sender); };

    ppmOpcoes = new QMenu(this);
    ppmOpcoes->setObjectName(QStringLiteral("ppmOpcoes"));
    mnuSalvarOpcoes = ppmOpcoes->addAction(QStringLiteral("&Salvar opções..."));
    mnuSalvarOpcoes->setObjectName(QStringLiteral("mnuSalvarOpcoes"));
    mnuCarregarOpcoes = ppmOpcoes->addAction(QStringLiteral("&Carregar opções..."));
    mnuCarregarOpcoes->setObjectName(QStringLiteral("mnuCarregarOpcoes"));
    mnuExcluirOpcoes = ppmOpcoes->addAction(QStringLiteral("&Excluir opções..."));
    mnuExcluirOpcoes->setObjectName(QStringLiteral("mnuExcluirOpcoes"));
    opcoes->setMenu(ppmOpcoes);
    // Clicking the button keeps menu and button on one path, also when a derived dialog replaces
    // OnClick. The handlers can throw Abort, and Qt does not support exceptions leaving a slot,
    // hence the guard.
    connect(mnuSalvarOpcoes, &QAction::triggered, this, [this] { guard([this] { btfSaveOpc->click(); }); });
    connect(mnuCarregarOpcoes, &QAction::triggered, this, [this] { guard([this] { btfLoadOpc->click(); }); });
    // Deleting has no button of its own, so the entry calls the handler with the dialog as sender.
    connect(mnuExcluirOpcoes, &QAction::triggered, this,
            [this] { guard([this] { btfDeleteOpcClick(this); }); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Both menus hold the same QAction objects: disabling or renaming an entry changes it in both.
    PopupMenu1->addAction(mnuSalvarOpcoes);
    PopupMenu1->addAction(mnuCarregarOpcoes);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    // Stays empty until pickOptionSet fills it; the field defined here also describes the rows of
    // that packet.
    cdsCarregaOpcoes = new core::ClientDataSet(this, QStringLiteral("cdsCarregaOpcoes"));
    cdsCarregaOpcoes->addField(QStringLiteral("NMOPCAO"), core::FieldType::String, kMaxOptionName)
        .displayLabel = QStringLiteral("Opções salvas");
    dtsCarregaOpcoes = new core::DataSource(this, QStringLiteral("dtsCarregaOpcoes"));
    dtsCarregaOpcoes->setDataSet(cdsCarregaOpcoes);

    msgPadrao = new TMessages(this, QStringLiteral("msgPadrao"));
}

TfrmFiltroPadrao::~TfrmFiltroPadrao() = default;

// The label is the only place the screen code is kept. It is part of the settings path, so
// changing it changes which stored sets are seen.
void TfrmFiltroPadrao::setCodTela(const QString& code)
{
    lblCodTela->setText(code);
}

QString TfrmFiltroPadrao::codTela() const
{
    return lblCodTela->text();
}

void TfrmFiltroPadrao::FormCreate() {}

void TfrmFiltroPadrao::FormActivate() {}

// Hiding keeps the controls and m_opcoes as they are for the next time the dialog is shown.
void TfrmFiltroPadrao::FormClose(CloseAction& action)
{
    action = CloseAction::Hide;
}

void TfrmFiltroPadrao::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier; without masking it out, that key would not count
    // as a plain Enter.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (!enter || mods != Qt::NoModifier) {
        TModalForm::keyPressEvent(event);
        return;
    }
    // The cast gives null for no focus or for another kind of control. Then, and for a disabled
    // button, Confirmar is the target.
    auto* focused = qobject_cast<TButtonFlat*>(focusWidget());
    TButtonFlat* target = focused && focused->isEnabled() ? focused : sbtConfirma;
    if (target == btfOpcoes)
        btfOpcoes->showMenu();
    else
        guard([target] { target->click(); });
}

void TfrmFiltroPadrao::sbtConfirmaClick(QObject*)
{
    closeWithResult(ModalResult::Ok);
}

QString TfrmFiltroPadrao::settingsGroup() const
{
    const QString op = Operador().isEmpty() ? QStringLiteral("_") : Operador();
    const QString screen = codTela().isEmpty() ? objectName() : codTela();
    // The two-argument arg replaces both places in one pass. Chained calls could take a percent
    // sequence of the encoded operator, such as "%20", for a place marker. Operator "ANA" on
    // screen "QRV00300" gives "opcoes/ANA/QRV00300".
    return QStringLiteral("opcoes/%1/%2").arg(encodeKey(op), encodeKey(screen));
}

QStringList TfrmFiltroPadrao::storedOptionSets() const
{
    auto s = openSettings();
    s->beginGroup(settingsGroup());
    QStringList names;
    for (const QString& key : s->childKeys())
        names << decodeKey(key);
    s->endGroup();
    // Sorted after decoding, because the encoded form would put accented names in the wrong place.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    return names;
}

void TfrmFiltroPadrao::storeOptionSet(const QString& name, const QStringList& lines)
{
    auto s = openSettings();
    s->setValue(settingsGroup() + QLatin1Char('/') + encodeKey(name), lines);
    // setValue only changes the copy in memory; the write happens in sync, so a failure shows in
    // the status only after it.
    s->sync();
    if (s->status() != QSettings::NoError)
        throw core::Error(QStringLiteral("Não foi possível gravar as opções em %1.").arg(s->fileName()));
}

QStringList TfrmFiltroPadrao::loadOptionSet(const QString& name) const
{
    auto s = openSettings();
    const QVariant v = s->value(settingsGroup() + QLatin1Char('/') + encodeKey(name));
    // One entry alone comes back from the INI file as a plain string.
    if (v.typeId() == QMetaType::QString)
        return v.toString().isEmpty() ? QStringList() : QStringList{v.toString()};
    // A name that is not stored gives an invalid variant and so an empty list, the same as a set
    // without lines.
    return v.toStringList();
}

// The name must not be empty: QSettings drops the trailing slash, and remove would then take the
// whole group with every set of this operator and screen.
void TfrmFiltroPadrao::removeOptionSet(const QString& name)
{
    auto s = openSettings();
    s->remove(settingsGroup() + QLatin1Char('/') + encodeKey(name));
    s->sync();
}

// Stores m_opcoes as it stands, so an override has to fill Opcoes() before it calls this one.
void TfrmFiltroPadrao::btfSaveOpcClick(QObject*)
{
    const std::optional<QString> answer =
        askText(QStringLiteral("Salvar opções"), QStringLiteral("Nome das opções:"));
    if (!answer)
        throw Abort();
    // Trimmed before the checks, so a name of blanks counts as empty and " Vendas " is the same
    // set as "Vendas".
    const QString name = answer->trimmed();
    if (name.isEmpty())
        MensErro(QStringLiteral("O nome das opções deve ser informado."));
    if (name.size() > kMaxOptionName)
        MensErro(QStringLiteral("O nome das opções deve ter no máximo %1 caracteres.").arg(kMaxOptionName));
    // storeOptionSet overwrites without asking, so the question has to come first; an answer other
    // than Yes leaves the old set untouched.
    if (storedOptionSets().contains(name) &&
        showMessage(MsgKind::Confirmation, QStringLiteral("Substituir as opções \"%1\"?").arg(name),
                    MsgButtons::YesNo) != ModalResult::Yes)
        throw Abort();
    storeOptionSet(name, m_opcoes.lines());
}

namespace {

// Lets the user pick one of the stored sets; stops silently when there is none or on cancel.
QString pickOptionSet(TfrmFiltroPadrao& dialog, const QString& title)
{
    const QStringList names = dialog.storedOptionSets();
    if (names.isEmpty())
        MensErro(QStringLiteral("Não há opções salvas para esta tela."));
    // One row per name, described by the data set's own field definitions so that packet and
    // fields agree. The pick is made by moving the current row, which is why the name is read from
    // the data set afterwards.
    core::Packet packet;
    packet.fields = dialog.cdsCarregaOpcoes->fieldDefs();
    for (const QString& n : names)
        packet.rows.push_back({n});
    dialog.cdsCarregaOpcoes->setData(packet);
    if (!Pesquisar_Plus(*dialog.dtsCarregaOpcoes, title, false, false))
        throw Abort();
    return dialog.cdsCarregaOpcoes->fieldByName(QStringLiteral("NMOPCAO")).asString();
}

} // namespace

// On cancel pickOptionSet throws before setLines, so m_opcoes keeps its lines. An override calls
// this first and then moves the loaded entries into its controls.
void TfrmFiltroPadrao::btfLoadOpcClick(QObject*)
{
    const QString name = pickOptionSet(*this, QStringLiteral("Carregar opções"));
    m_opcoes.setLines(loadOptionSet(name));
}

// Only the stored set goes; lines already loaded into m_opcoes stay.
void TfrmFiltroPadrao::btfDeleteOpcClick(QObject*)
{
    const QString name = pickOptionSet(*this, QStringLiteral("Excluir opções"));
    if (showMessage(MsgKind::Confirmation, QStringLiteral("Excluir as opções \"%1\"?").arg(name),
                    MsgButtons::YesNo) != ModalResult::Yes)
        throw Abort();
    removeOptionSet(name);
}

} // namespace qrv::fw
