#pragma once

#include <QByteArray>
#include <QList>

class CompoundFile;

// Word, Excel and PowerPoint save a package opened with a password as a
// compound file holding the streams "EncryptionInfo" and "EncryptedPackage",
// whatever the file's extension.
namespace OfficeCrypto {

// Whether `file` is such an encrypted package.
bool isEncryptedPackage(const CompoundFile& file);

// The package (ZIP bytes) of an encrypted `file`, opened with the first of
// `passwords` (UTF-8) that fits; agile and standard (AES) encryption. Throws
// ConversionError: "password protected" when none fits, "unsupported
// encryption" for other schemes, "damaged encrypted document" when the
// description or the stream is inconsistent. No password is ever part of a
// reason.
QByteArray decryptPackage(const CompoundFile& file, const QList<QByteArray>& passwords);

} // namespace OfficeCrypto
