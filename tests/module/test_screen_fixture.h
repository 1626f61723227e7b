#pragma once
// A fresh evaluation screen per test, connected to a real qrv-server on loopback over the small
// fixture database, with the session and the shared read-only database set as the host sets them.
#include "screen_support.h"
#include "test_server.h"

#include "module/avaliacao_service.h"
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"

#include "framework/services/application.h"
#include "framework/connection/dtm_db_geral.h"
#include "framework/services/guard.h"
#include "framework/dialogs/lookup.h"
#include "framework/services/message_hook.h"
#include "framework/connection/session.h"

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

using screen_support::createScreen;
using screen_support::destroyScreen;
using screen_support::goToCandidate;
using screen_support::loadCandidates;
using screen_support::resetUnits;

} // namespace screen_test
