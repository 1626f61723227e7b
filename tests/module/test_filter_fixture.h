#pragma once
// What the filter dialog's tests share: a real server on loopback with the fixture database, the
// session and the evaluation screen (the dialog's server calls go through its connection), and
// hooks that answer the dialog's messages, lookups and name prompts.
#include "module_test.h"
#include "test_server.h"

#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"
#include "module/frm_filtro_teste.h"

#include "core/client_data_set.h"
#include "core/errors.h"
#include "core/field.h"
#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/session.h"
#include "framework/dialogs/btn_pesquisa.h"
#include "framework/dialogs/busy_indicator.h"
#include "framework/dialogs/lookup.h"
#include "framework/services/abort.h"
#include "framework/services/application.h"
#include "framework/services/message_hook.h"
#include "framework/services/settings.h"
#include "framework/widgets/button_flat.h"
#include "framework/widgets/radio_button.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace filtertest {

namespace fw = qrv::fw;
namespace unit = Cli_QRV00301;

// The codes of a data set's key column, in row order.
inline QStringList codesOf(const qrv::core::ClientDataSet* ds, const QString& keyField)
{
    QStringList out;
    if (!ds || !ds->active())
        return out;
    const int key = keyField.isEmpty() ? 0 : ds->fieldByName(keyField).index();
    for (int r = 1; r <= ds->recordCount(); ++r)
        out << ds->valueAt(r, key).toString();
    return out;
}

// Records every message the framework shows, errors among them, and answers Ok (or the next
// scripted answer).
using module_test::ModuleTest;
using qrv::test::MessageRecorder;

// Answers the lookups over lists: each scripted answer marks (or picks) the rows whose key is among
// its codes, or cancels. Records what every lookup was offered and the cursor and busy indicator
// meanwhile.
class ListLookups {
public:
    struct Seen {
        fw::LookupKind kind;
        QString title;
        QString keyField;
        const qrv::core::ClientDataSet* dataSet;
        QStringList offered; // key codes of the rows offered, in order
        QStringList marked;  // codes marked when it opened
        fw::CursorKind cursor;
        int busyDepth;
    };

    ListLookups()
    {
        fw::setLookupHook([this](const fw::LookupRequest& r) { return answer(r); });
    }
    ~ListLookups() { fw::setLookupHook({}); }
    ListLookups(const ListLookups&) = delete;
    ListLookups& operator=(const ListLookups&) = delete;

    void pick(const QStringList& codes) { m_script.push_back(codes); }
    void cancel() { m_script.push_back(std::nullopt); }

    std::vector<Seen> seen;

private:
    fw::LookupAnswer answer(const fw::LookupRequest& r)
    {
        Seen s{r.kind,
               r.title,
               r.keyField,
               r.dataSet,
               codesOf(r.dataSet, r.keyField),
               {},
               fw::Application::instance().cursor(),
               fw::BusyIndicator::instance().depth()};
        for (int row : r.marked)
            s.marked << s.offered.value(row - 1);
        seen.push_back(s);
        fw::LookupAnswer a;
        if (m_script.empty() || !m_script.front()) {
            if (!m_script.empty())
                m_script.pop_front();
            return a; // cancelled
        }
        const QStringList codes = *m_script.front();
        m_script.pop_front();
        a.accepted = true;
        for (int i = 0; i < s.offered.size(); ++i)
            if (codes.contains(s.offered.at(i).trimmed()))
                a.rows.push_back(i + 1);
        return a;
    }

    std::deque<std::optional<QStringList>> m_script;
};

// Answers the name prompt of the option save.
class TextInput {
public:
    explicit TextInput(const QString& answer)
    {
        fw::setTextInputHook(
            [answer](const QString&, const QString&) { return std::optional<QString>(answer); });
    }
    ~TextInput() { fw::setTextInputHook({}); }
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;
};

// Selected from code, as a user's click would select it (the click handler runs).
inline void select(fw::TRadioButton* r)
{
    r->setChecked(true);
}

// The focus of w's window is on w or on its focus proxy inside it (a date edit's line edit). The
// window's own focus widget is asked, not the application's: on the offscreen platform showing the
// busy indicator takes the activation away from the dialog, and the focus comes back with it.
inline bool hasFocusIn(const QWidget* w)
{
    QWidget* f = w->window()->focusWidget();
    return f && (f == w || w->isAncestorOf(f));
}

// Runs a command the way the dialog's checks stop it: a silent abort after the message.
inline bool stoppedSilently(const std::function<void()>& f)
{
    try {
        f();
    } catch (const fw::Abort&) {
        return true;
    }
    return false;
}

// The server, the session, the shared database and the evaluation screen, set up once per test
// program; the filter unit starts afresh for every test function.
class FilterEnvironment : public qrv::test::ServerSession {
public:
    bool setUp(QString& error)
    {
        fw::setSettingsFile(settingsDir.filePath(QStringLiteral("qrv.ini")));
        if (!ServerSession::setUp(&error))
            return false;
        try {
            Cli_QRV00301::Initialization();
            Cli_QRV00300::Initialization();
            Cli_QRV00300::CriaTela();
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
            return false;
        }
        return Cli_QRV00300::frmAvaliacao != nullptr;
    }

    // A fresh filter unit: no dialog, every string empty, as after loading the module.
    void resetFilterUnit()
    {
        Cli_QRV00301::Finalization();
        Cli_QRV00301::Initialization();
        fw::Session::instance().setCompany(QStringLiteral("01"));
        QFile::remove(settingsDir.filePath(QStringLiteral("qrv.ini")));
        server.clearRecordedCalls();
    }

    void tearDown()
    {
        Cli_QRV00301::Finalization();
        Cli_QRV00300::Finalization();
        fw::DtmDBGeral::close();
    }

    TfrmAvaliacao& screen() const { return *Cli_QRV00300::frmAvaliacao; }

    QTemporaryDir settingsDir;
};

// Opens the dialog through CriaFiltro and runs body on it once it is the active modal window; the
// dialog is closed afterwards unless body closed it (by confirming, say). Returns when CriaFiltro
// has returned. A body that throws fails the test with the exception's text.
inline void withDialog(const std::function<void(TfrmFiltroTeste&)>& body)
{
    // The timer callbacks hold the only strong references, so the chain frees itself when it ends.
    auto tick = std::make_shared<std::function<void(int)>>();
    *tick = [weak = std::weak_ptr<std::function<void(int)>>(tick), body](int left) {
        QWidget* w = QApplication::activeModalWidget();
        auto* dlg = qobject_cast<TfrmFiltroTeste*>(w);
        if (!dlg) {
            if (left > 0)
                QTimer::singleShot(10, [t = weak.lock(), left] { (*t)(left - 1); });
            else if (w)
                w->close();
            return;
        }
        if (!QTest::qWaitForWindowActive(dlg))
            QTest::qFail("the filter dialog did not become active", __FILE__, __LINE__);
        try {
            body(*dlg);
        } catch (const std::exception& e) {
            QTest::qFail(qPrintable(QStringLiteral("unexpected exception: ") + QString::fromUtf8(e.what())),
                         __FILE__, __LINE__);
        }
        if (dlg->isVisible())
            dlg->Close();
    };
    QTimer::singleShot(0, [tick] { (*tick)(500); });
    Cli_QRV00301::CriaFiltro();
}

// Confirms from code; the exception of a failed confirmation reaches the caller.
inline void confirm(TfrmFiltroTeste& dlg)
{
    dlg.sbtConfirma->click();
}

} // namespace filtertest
