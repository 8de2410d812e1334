#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QtTest>

// Opens the context menu of `viewport` at `where` (its coordinates), chooses
// the entry `choice` (none when empty) and returns the entries shown, each
// text followed by " (disabled)" where it cannot be chosen. GUI tests only.
inline QStringList useContextMenu(QWidget* viewport, const QPoint& where, const QString& choice)
{
    QStringList entries;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        poll.stop();
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            entries << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
            if (action->text() == choice)
                chosen = action;
        }
        if (chosen) {
            menu->setActiveAction(chosen);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            QTest::keyClick(menu, Qt::Key_Escape);
        }
        if (menu->isVisible()) {
            entries << QStringLiteral("(the menu stayed open)");
            menu->close();
        }
    });
    poll.start(10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, where, viewport->mapToGlobal(where));
    QApplication::sendEvent(viewport, &event);
    return entries;
}
