#pragma once
#include <QString>
#include <QWidget>
#include <functional>

namespace qrv::test {

// Answers a modal dialog from a timer: looks every 10 ms, up to `attempts` times, for the active
// modal widget with the object name, then runs the action on it. A failed check inside the action
// rejects the dialog, so the test does not wait on it. The chain frees itself when it ends.
void whenModal(const QString& objectName, std::function<void(QWidget*)> action, int attempts = 500);

} // namespace qrv::test
