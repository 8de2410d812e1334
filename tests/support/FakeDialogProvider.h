/*
 * Replaces file dialogs with two independent lists: answers queued by the test, used first in
 * first out, and calls recorded for the test to read afterwards. Each override records its
 * arguments before it takes an answer, so a call that ends as cancelled is recorded too. Answers
 * are not matched to a kind of dialog, so they must be queued in the order the code under test
 * opens its dialogs.
 */
#pragma once

#include "helper_FileIOGUI.h"

#include <QStringList>

#include <deque>
#include <vector>

// Answers FileIOGUI's dialogs without a person (GUI tests only: it needs
// plainsmith_gui). Every call is recorded; each is answered with the next
// queued answer, or as cancelled when none is left. A single-path dialog takes
// the first path of its answer.
class FakeDialogProvider : public DialogProvider
{
public:
    // Filled by position in the overrides, so the order of the fields must match the lists there.
    // `parent` is only noted, not owned, and may no longer exist when a test looks at it.
    struct Call
    {
        QString function;
        QWidget* parent = nullptr;
        QString caption;
        QString directory;
        QString filter;
        QFileDialog::Options options;
    };

    void queueAnswer(const QStringList& paths) { m_answers.push_back(paths); }
    void queueAnswer(const QString& path) { m_answers.push_back(QStringList{path}); }
    // An empty list stands for a cancelled dialog; firstOf turns it into a null string for the
    // single-path dialogs.
    void queueCancel() { m_answers.push_back(QStringList()); }

    const std::vector<Call>& calls() const { return m_calls; }
    // Needs at least one recorded call. The reference may become invalid when another dialog is
    // recorded, since the vector can move its elements.
    const Call& lastCall() const { return m_calls.back(); }

    QStringList getOpenFileNames(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                                 QString* /*selectedFilter*/, QFileDialog::Options options) override
    {
        m_calls.push_back({QStringLiteral("getOpenFileNames"), parent, caption, dir, filter, options});
        return takeAnswer();
    }

    QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QString* /*selectedFilter*/, QFileDialog::Options options) override
    {
        m_calls.push_back({QStringLiteral("getOpenFileName"), parent, caption, dir, filter, options});
        return firstOf(takeAnswer());
    }

    QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir,
                                 QFileDialog::Options options) override
    {
        // This dialog takes no filter, so an empty one is recorded in its place.
        m_calls.push_back({QStringLiteral("getExistingDirectory"), parent, caption, dir, QString(), options});
        return firstOf(takeAnswer());
    }

    QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                            QString* /*selectedFilter*/, QFileDialog::Options options) override
    {
        m_calls.push_back({QStringLiteral("getSaveFileName"), parent, caption, dir, filter, options});
        return firstOf(takeAnswer());
    }

private:
    QStringList takeAnswer()
    {
        if (m_answers.empty())
            return QStringList();
        QStringList answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    static QString firstOf(const QStringList& answer) { return answer.isEmpty() ? QString() : answer.first(); }

    std::deque<QStringList> m_answers;
    std::vector<Call> m_calls;
};
