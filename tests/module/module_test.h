#pragma once
// The base of every module GUI test, and the fixture names every module test shares, each with
// one meaning.
#include "gui_test.h"
#include "message_recorder.h"
#include "server_session.h"

#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/session.h"

namespace module_test {

// GuiTest (a settings file of its own, so no developer's qrv.ini reaches the module; modal
// messages; whenModal; a server on demand). When the test object goes, the framework's session
// and shared database are left as before any login, whatever a test set on them.
class ModuleTest : public qrv::test::GuiTest {
public:
    using GuiTest::GuiTest;
    ~ModuleTest() override
    {
        qrv::fw::Session::instance().clear();
        qrv::fw::DtmDBGeral::close();
    }
};

// The framework's modal messages (MensErro, prompts), answered from a script, with what reached
// the error display kept apart.
class Messages : public qrv::test::MessageRecorder {
public:
    Messages() : MessageRecorder(Errors::Apart) {}
};

// A fresh server over the fixture database, logged in, with the session and the shared database
// set on it as the host sets them.
using Environment = qrv::test::ServerSession;

} // namespace module_test
