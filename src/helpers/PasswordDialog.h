#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

// Asks for the password of one encrypted file. The field hides what is typed;
// OK wants a password the worker can take (not empty, at most
// ExtractOptions::maxPasswordBytes of UTF-8, no NUL). The caller keeps the
// password; the dialog shows it nowhere. GUI thread only.
class PasswordDialog : public QDialog
{
    Q_OBJECT

public:
    // `fileName`: the file's name as its row shows it.
    explicit PasswordDialog(const QString& fileName, QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // What was typed, as UTF-8.
    QByteArray password() const;

private:
    void updateEnabled();

    QLineEdit* field = nullptr; // the widgets belong to the dialog
    QDialogButtonBox* buttons = nullptr;
};
