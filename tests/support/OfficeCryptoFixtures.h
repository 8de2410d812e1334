#pragma once

#include "DocFixtures.h"

#include <QByteArray>
#include <QVector>

// Packages saved with a password as Word saves them: the streams
// "EncryptionInfo" and "EncryptedPackage" of a compound file. The inverse of
// the reader's decryption, written from the format's description.
namespace OfficeCryptoFixtures {

enum class Scheme {
    Agile,   // XML description, SHA-512, AES-256-CBC in 4096-byte segments (Word 2010 and later)
    Standard // binary description, SHA-1, AES-128-ECB (Word 2007)
};

// The two streams holding `package` (ZIP bytes) encrypted with `password`
// (UTF-8); `upperCase` names them as some writers do.
QVector<DocFixtures::Stream> encryptedStreams(const QByteArray& package, const QByteArray& password, Scheme scheme,
                                              bool upperCase = false);

} // namespace OfficeCryptoFixtures
