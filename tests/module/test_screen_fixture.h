#pragma once
// A fresh evaluation screen per test, connected to a real qrv-server on loopback over the small
// fixture database, with the session and the shared read-only database set as the host sets them.
#include "test_server.h"

#include "module/avaliacao_service.h"
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"

#include "framework/application.h"
#include "framework/dtm_db_geral.h"
#include "framework/guard.h"
#include "framework/lookup.h"
#include "framework/message_hook.h"
#include "framework/session.h"

#include "core/client_data_set.h"
#include "core/field.h"

#include <QApplication>
#include <QTimer>
#include <QtTest>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace screen_test {

// Captures the framework's modal messages (prompts, errors) and answers them from a script.
class Messages {
public:
    Messages()
        : m_hook([this](qrv::fw::MsgKind kind, const QString& text) {
              shown.emplace_back(kind, text);
              if (answers.empty())
                  return qrv::fw::ModalResult::Ok;
              const int a = answers.front();
              answers.pop_front();
              return a;
          })
    {
        qrv::fw::setErrorDisplay([this](const QString& text) { errors << text; });
    }
    ~Messages() { qrv::fw::setErrorDisplay({}); }

    std::vector<std::pair<qrv::fw::MsgKind, QString>> shown;
    std::deque<int> answers;
    QStringList errors; // what reached the error display

private:
    qrv::fw::ScopedMessageHook m_hook;
};

// Answers a modal dialog from a timer that re-arms until it is the active modal widget.
inline void whenModal(const QString& objectName, std::function<void(QWidget*)> action, int attempts = 500)
{
    auto tick = std::make_shared<std::function<void(int)>>();
    *tick = [=](int left) {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == objectName) {
            action(w);
            return;
        }
        if (left > 0)
            QTimer::singleShot(10, [tick, left] { (*tick)(left - 1); });
    };
    QTimer::singleShot(10, [tick, attempts] { (*tick)(attempts); });
}

// The server, logged in once for the whole test program.
class Environment {
public:
    qrv::test::TestServer server;
    QString token;

    bool setUp()
    {
        if (!server.isRunning())
            return false;
        token = server.login();
        if (token.isEmpty())
            return false;
        useSession();
        qrv::fw::DtmDBGeral::open(server.dbUrl());
        return true;
    }

    void useSession()
    {
        qrv::fw::Session& s = qrv::fw::Session::instance();
        s.clear();
        s.setServer(server.host(), server.port());
        s.setToken(token);
        s.setCompany(QStringLiteral("01"));
        s.setCompanies(server.companies());
        s.setOperator(server.operatorCode(), server.operatorName());
        s.setDatabaseUrl(server.dbUrl());
    }
};

// Units as the package leaves them when it is loaded.
inline void resetUnits()
{
    Cli_QRV00300::Finalization();
    Cli_QRV00301::Finalization();
    Cli_QRV00301::Initialization();
    Cli_QRV00300::Initialization();
}

inline TfrmAvaliacao* createScreen()
{
    auto* screen = qrv::fw::Application::instance().createForm<TfrmAvaliacao>();
    Cli_QRV00300::frmAvaliacao = screen;
    Cli_QRV00300::boStCriado = true;
    return screen;
}

inline void destroyScreen(TfrmAvaliacao*& screen)
{
    if (screen && qrv::fw::Application::instance().owns(screen))
        qrv::fw::Application::instance().release(screen);
    screen = nullptr;
    Cli_QRV00300::frmAvaliacao = nullptr;
    Cli_QRV00300::boStCriado = false;
}

// Loads the candidate list of company 01 as a confirmed filter would: every candidate ("T"), or
// the given code list.
inline void loadCandidates(TfrmAvaliacao& screen, const QString& list = {})
{
    using namespace Cli_QRV00301;
    stCdEmpresa = QStringLiteral("01");
    stFiltro = list;
    stTCandidato = list.isEmpty() ? QStringLiteral("T") : QString();
    qrv::module::service::GetCandidato(*screen.netAvaliacao, stFiltro, stCdEmpresa, stTCandidato,
                                       *screen.cdsCandidato);
}

// Moves the candidate list to the candidate with that code (one move, as a click in the grid).
inline bool goToCandidate(TfrmAvaliacao& screen, const QString& code)
{
    qrv::core::ClientDataSet& cds = *screen.cdsCandidato;
    const int column = screen.cdsCandidatoCDCAND->index();
    for (int row = 1; row <= cds.recordCount(); ++row)
        if (cds.valueAt(row, column).toString() == code) {
            cds.setRecNo(row);
            return true;
        }
    return false;
}

} // namespace screen_test
