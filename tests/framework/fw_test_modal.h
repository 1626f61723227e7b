#pragma once
// Answers a modal dialog from a timer: re-arms until QApplication::activeModalWidget() is the dialog
// with the given object name, then runs the action on it (the platform's way in tests).
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

inline void pollModal(const QString& objectName, std::shared_ptr<std::function<void(QWidget*)>> action,
                      int left)
{
    QTimer::singleShot(10, [objectName, action, left] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->objectName() == objectName) {
            (*action)(w);
            // A failed check inside the action must not leave the test waiting on the dialog.
            if (QTest::currentTestFailed())
                if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                    d->reject();
            return;
        }
        if (left > 0)
            pollModal(objectName, action, left - 1);
    });
}

inline void whenModal(const QString& objectName, std::function<void(QWidget*)> action, int attempts = 500)
{
    pollModal(objectName, std::make_shared<std::function<void(QWidget*)>>(std::move(action)), attempts);
}
