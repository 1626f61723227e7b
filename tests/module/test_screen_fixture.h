#pragma once
// A fresh evaluation screen per test, connected to a real qrv-server on loopback over the small
// fixture database, with the session and the shared read-only database set as the host sets them.
#include "gui_test.h"
#include "screen_support.h"
#include "test_server.h"

#include "module/avaliacao_service.h"
#include "module/cli_qrv00300.h"
#include "module/cli_qrv00301.h"
#include "module/frm_avaliacao.h"

#include "framework/connection/dtm_db_geral.h"
#include "framework/connection/session.h"
#include "framework/dialogs/lookup.h"
#include "framework/services/application.h"
#include "framework/services/guard.h"
#include "framework/services/message_hook.h"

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

// The framework's modal messages (prompts), answered from a script, and the error display apart.
class Messages : public qrv::test::MessageRecorder {
public:
    Messages() : MessageRecorder(Errors::Apart) {}
};

using qrv::test::whenModal;

// The server over a fresh fixture database, logged in once for the whole test program.
using Environment = qrv::test::ServerSession;

using screen_support::createScreen;
using screen_support::destroyScreen;
using screen_support::goToCandidate;
using screen_support::loadCandidates;
using screen_support::resetUnits;

} // namespace screen_test
