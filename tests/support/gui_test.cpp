/*
 * Points the framework at a settings file in a temporary folder while the test object lives, and
 * starts a server session on demand.
 */
#include "gui_test.h"

#include "framework/services/settings.h"

#include <QFile>

namespace qrv::test {

GuiTest::GuiTest(QObject* parent) : QObject(parent)
{
    fw::setSettingsFile(settingsFile());
}

GuiTest::~GuiTest()
{
    // The session ends first, while the test's settings file is still the one in use.
    m_server.reset();
    fw::setSettingsFile({});
}

QString GuiTest::settingsFile() const
{
    return m_settingsDir.filePath(QStringLiteral("qrv.ini"));
}

void GuiTest::clearSettings()
{
    QFile::remove(settingsFile());
}

bool GuiTest::startServer(QString* error, bool loggedIn)
{
    m_server = std::make_unique<ServerSession>();
    if (loggedIn)
        return m_server->setUp(error);
    if (!m_server->server.isRunning()) {
        if (error)
            *error = m_server->server.errorString();
        return false;
    }
    return true;
}

} // namespace qrv::test
