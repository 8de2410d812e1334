#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <vector>

// Closes every modal message box that appears while it lives and records what
// it said, so tests drive code that shows boxes without a person. GUI tests only.
class ModalWatcher : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QString informativeText;
        QMessageBox::Icon icon;
    };

    ModalWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::closeActiveBox);
        m_timer.start(10);
    }

    const std::vector<Box>& boxes() const { return m_boxes; }

private:
    void closeActiveBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        m_boxes.push_back({box->windowTitle(), box->text(), box->informativeText(), box->icon()});
        box->done(QMessageBox::Ok);
    }

    QTimer m_timer;
    std::vector<Box> m_boxes;
};
