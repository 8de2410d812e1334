#pragma once

#include <QString>
#include <QStringList>

// Small PDFs for tests, written with QPdfWriter (needs a QGuiApplication for
// its fonts) and locked with the qpdf tool. Each returns false, after a
// warning saying why, when the file could not be made.
namespace PdfFixtures
{

// One page per text, each text drawn at the top of its page; an empty text
// gives a blank page.
bool writePdf(const QString& path, const QStringList& pageTexts);

// A sound PDF with no pages at all.
bool writePagelessPdf(const QString& path);

enum class Lock
{
    UserPassword, // opens only with the password "secret"
    CopyForbidden // opens without a password, forbids extracting text
};

// Writes an encrypted copy of `source` to `target`.
bool writeLockedCopy(const QString& source, const QString& target, Lock lock);

} // namespace PdfFixtures
