#include "when_modal.h"

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <memory>

namespace qrv::test {
namespace {

// Each timer's callback holds the action and is freed once it has run: nothing refers to itself.
void poll(const QString& objectName, std::shared_ptr<std::function<void(QWidget*)>> action, int left)
{
    QTimer::singleShot(10, qApp, [objectName, action = std::move(action), left]() mutable {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == objectName) {
            (*action)(w);
            if (QTest::currentTestFailed())
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    d->reject();
            return;
        }
        if (left > 0)
            poll(objectName, std::move(action), left - 1);
    });
}

} // namespace

void whenModal(const QString& objectName, std::function<void(QWidget*)> action, int attempts)
{
    poll(objectName, std::make_shared<std::function<void(QWidget*)>>(std::move(action)), attempts);
}

} // namespace qrv::test
