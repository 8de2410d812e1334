/*
 * Builds a small form with one hidden field, OK and Cancel, and enables OK only while the typed
 * text can be used. Each edit runs updateEnabled, which checks the same UTF-8 bytes that
 * password() gives out, so the test and the result cannot differ. password() reads the live field,
 * so it must be called while the dialog still exists.
 */
#include "PasswordDialog.h"

#include "helper_AccessibleNames.h"
#include "helper_ConversionLimits.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

PasswordDialog::PasswordDialog(const QString& fileName, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Enter Password"));
    setAccessibleName(QStringLiteral("Enter password"));
    setAccessibleDescription(QStringLiteral("The password that opens %1").arg(fileName));
    auto layout = std::make_unique<QVBoxLayout>();

    // Plain text: a file name may hold characters rich text would read as tags.
    auto question = std::make_unique<QLabel>(
        QStringLiteral("%1 is protected by a password. Enter it to convert the file.").arg(fileName));
    question->setTextFormat(Qt::PlainText);
    question->setWordWrap(true);
    layout->addWidget(question.release());

    field = named(new QLineEdit(this), "lineEditPassword", QStringLiteral("Password"),
                  QStringLiteral("The password of %1; what is typed stays hidden").arg(fileName));
    field->setEchoMode(QLineEdit::Password);
    auto row = std::make_unique<QFormLayout>();
    auto label = std::make_unique<QLabel>(QStringLiteral("&Password:"));
    // The buddy lets the label's mnemonic, P, move the focus to the field; without it the mnemonic
    // does nothing.
    label->setBuddy(field);
    row->addRow(label.release(), field);
    layout->addLayout(row.release());

    auto note = std::make_unique<QLabel>(
        QStringLiteral("Passwords are kept in memory until Plainsmith closes, and tried on the files of later "
                       "batches too. They are never saved."));
    note->setWordWrap(true);
    layout->addWidget(note.release());

    buttons = named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this), "buttonBox",
                    QStringLiteral("Dialog buttons"), QStringLiteral("Convert the file with the password, or not"));
    layout->addWidget(buttons);
    // The labels were made without a parent; setting the layout makes them children of the dialog,
    // which then deletes them.
    setLayout(layout.release());

    connect(field, &QLineEdit::textChanged, this, &PasswordDialog::updateEnabled);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // No textChanged has come yet, so this first call is what greys OK for the empty field.
    updateEnabled();
}

PasswordDialog::~PasswordDialog() = default;

QByteArray PasswordDialog::password() const
{
    return field->text().toUtf8();
}

void PasswordDialog::updateEnabled()
{
    // The empty password is always tried; a longer one the worker refuses.
    const QByteArray typed = password();
    // The limit counts bytes, not characters: "é" is one character but two bytes.
    buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(!typed.isEmpty() && typed.size() <= ExtractOptions::maxPasswordBytes && !typed.contains('\0'));
}
