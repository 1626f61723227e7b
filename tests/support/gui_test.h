#pragma once
// The base of the GUI test classes: a settings file of their own in a temporary folder for the
// life of the test object (so no user's settings reach a test and no test leaves any), the
// recorder of modal messages, whenModal, and a real server over a fresh database on demand.
#include "message_recorder.h"
#include "server_session.h"
#include "test_server.h"
#include "when_modal.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

namespace qrv::test {

class GuiTest : public QObject {
    Q_OBJECT
public:
    explicit GuiTest(QObject* parent = nullptr);
    ~GuiTest() override;

protected:
    // The test's settings file, and a fresh start for it (the file removed).
    QString settingsFile() const;
    void clearSettings();

    // A real qrv-server over a fresh copy of the fixture database; false with `error` set when it
    // cannot start. loggedIn also logs in and sets the framework's session on it.
    bool startServer(QString* error = nullptr, bool loggedIn = false);
    void stopServer() { m_server.reset(); }
    TestServer& server() { return m_server->server; }
    ServerSession& serverSession() { return *m_server; }
    bool hasServer() const { return m_server != nullptr; }

    static void whenModal(const QString& objectName, std::function<void(QWidget*)> action, int attempts = 500)
    {
        qrv::test::whenModal(objectName, std::move(action), attempts);
    }

private:
    QTemporaryDir m_settingsDir;
    std::unique_ptr<ServerSession> m_server;
};

} // namespace qrv::test
