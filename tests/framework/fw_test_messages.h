#pragma once
// The framework tests' name for the test support's recorder of modal messages.
#include "message_recorder.h"

using MessageRecorder = qrv::test::MessageRecorder;
