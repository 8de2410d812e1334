/*
 * Encrypts a package under a password in either of two schemes and returns the two resulting
 * streams. In both, the password becomes UTF-16LE, is hashed with a salt and then many times over
 * by `spun`, and the result is turned into AES keys. The info stream carries the salt and an
 * encrypted verifier with its hash, which let a reader test a password before decrypting; the
 * other stream carries the package. Salts and keys are constant, so equal input gives equal bytes.
 */
#include "OfficeCryptoFixtures.h"

#include <QString>
#include <QtEndian>

#include <openssl/evp.h>

#include <memory>

namespace OfficeCryptoFixtures {

namespace {

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

QByteArray le64(quint64 value)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian<quint64>(value, bytes.data());
    return bytes;
}

// The buffer takes its size from the digest, 64 bytes for SHA-512 and 20 for SHA-1, and callers
// cut it to the length they need.
QByteArray hash(const EVP_MD* md, const QByteArray& data)
{
    QByteArray digest(EVP_MD_size(md), Qt::Uninitialized);
    EVP_Digest(data.constData(), size_t(data.size()), reinterpret_cast<unsigned char*>(digest.data()), nullptr, md,
               nullptr);
    return digest;
}

// Each round hashes the round number, as four little-endian bytes, in front of the previous
// digest. The number starts at 0 and must come first, or the derived keys change.
QByteArray spun(const EVP_MD* md, const QByteArray& salt, const QByteArray& password, int spinCount)
{
    QByteArray digest = hash(md, salt + password);
    for (int i = 0; i < spinCount; ++i)
        digest = hash(md, le32(quint32(i)) + digest);
    return digest;
}

// AES over whole blocks, zero-padded; CBC when `iv` is given, else ECB.
QByteArray encrypt(const QByteArray& key, const QByteArray& iv, QByteArray data)
{
    // Only an incomplete last block is filled up: 20 bytes become 32, while 16 stay 16 and empty
    // data stays empty.
    if (data.size() % 16 != 0)
        data.append(QByteArray(16 - data.size() % 16, '\0'));
    // A 32-byte key selects AES-256 and any other length AES-128, which reads 16 bytes, so a key
    // must not be shorter than that. An `iv` that is given must hold 16 bytes.
    const EVP_CIPHER* cipher = key.size() == 32 ? (iv.isEmpty() ? EVP_aes_256_ecb() : EVP_aes_256_cbc())
                                                : (iv.isEmpty() ? EVP_aes_128_ecb() : EVP_aes_128_cbc());
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    QByteArray out(data.size(), Qt::Uninitialized);
    int written = 0;
    EVP_EncryptInit_ex(context.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    // With the cipher's own padding off and the data in whole blocks, the update call yields all
    // of the output and no final call is needed.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(data.constData()), data.size());
    return out;
}

// Writes the low byte of each UTF-16 unit first, so "A" becomes 41 00. A character beyond the
// basic plane gives its two surrogates; no byte order mark or terminator is added.
QByteArray utf16Le(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    QByteArray bytes;
    for (const QChar c : text)
        bytes += char(c.unicode() & 0xFF) + QByteArray(1, char(c.unicode() >> 8));
    return bytes;
}

QByteArray agileInfo(const QByteArray& keySalt, const QByteArray& passwordSalt, int spinCount,
                     const QByteArray& verifierInput, const QByteArray& verifierHash, const QByteArray& keyValue)
{
    // Used for both keyData and encryptedKey. These values describe what encryptedStreams does,
    // such as 32-byte keys and SHA-512, so the two must be changed together.
    const QByteArray common =
        "saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
        "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" ";
    // The length is given because the prefix contains zero bytes, at the first of which a plain C
    // string would end.
    return QByteArray("\x04\x00\x04\x00\x40\x00\x00\x00", 8)
           + "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
             "<encryption xmlns=\"http://schemas.microsoft.com/office/2006/encryption\" "
             "xmlns:p=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
             "<keyData "
           + common + "saltValue=\"" + keySalt.toBase64()
           + "\"/><keyEncryptors><keyEncryptor uri=\"http://schemas.microsoft.com/office/2006/keyEncryptor/password\">"
             "<p:encryptedKey spinCount=\""
           + QByteArray::number(spinCount) + "\" " + common + "saltValue=\"" + passwordSalt.toBase64()
           + "\" encryptedVerifierHashInput=\"" + verifierInput.toBase64() + "\" encryptedVerifierHashValue=\""
           + verifierHash.toBase64() + "\" encryptedKeyValue=\"" + keyValue.toBase64()
           + "\"/></keyEncryptor></keyEncryptors></encryption>";
}

} // namespace

QVector<DocFixtures::Stream> encryptedStreams(const QByteArray& package, const QByteArray& password, Scheme scheme,
                                              bool upperCase)
{
    // Fixed salts and keys: a fixture need not be secret, only well formed.
    const QByteArray keySalt = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    const QByteArray passwordSalt = QByteArray::fromHex("0fabf4db4fc9e28984e52b5d08b5f9df");
    const QByteArray verifier = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    QByteArray info;
    // The true length goes in front unencrypted, because zero padding at the end could not
    // otherwise be told from package bytes.
    QByteArray encrypted = le64(quint64(package.size()));

    if (scheme == Scheme::Agile) {
        const EVP_MD* md = EVP_sha512();
        const int spinCount = 1000; // Word uses 100,000; fewer keeps the test quick
        const QByteArray secret =
            QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
        const QByteArray base = spun(md, passwordSalt, utf16Le(password), spinCount);
        // One password hash yields a separate key for each 8-byte label; left(32) cuts the 64-byte
        // digest to an AES-256 key.
        const auto keyFor = [&](const char* block) { return hash(md, base + QByteArray(block, 8)).left(32); };
        // The password does not encrypt the package directly: it protects `secret`, the key used
        // for the segments below. All three values take the password salt as IV, and each has its
        // own key.
        info = agileInfo(keySalt, passwordSalt, spinCount,
                         encrypt(keyFor("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79"), passwordSalt, verifier),
                         encrypt(keyFor("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e"), passwordSalt, hash(md, verifier)),
                         encrypt(keyFor("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6"), passwordSalt, secret));
        // Each segment is encrypted on its own, with an IV made from the key salt and the segment
        // number. A package of 5000 bytes gives segments of 4096 and 904 bytes; the second is
        // padded to 912, so the stream has 8 + 4096 + 912 = 5016 bytes. Because 4096 is a multiple
        // of 16, only the last segment can need padding.
        for (int at = 0, segment = 0; at < package.size(); at += 4096, ++segment)
            encrypted += encrypt(secret, hash(md, keySalt + le32(quint32(segment))).left(16), package.mid(at, 4096));
    } else {
        const EVP_MD* sha1 = EVP_sha1();
        // The closing hash puts the number after the digest, the reverse of the order inside
        // `spun`.
        const QByteArray last = hash(sha1, spun(sha1, passwordSalt, utf16Le(password), 50000) + le32(0));
        QByteArray inner(64, '\x36');
        QByteArray outer(64, '\x5c');
        // The digest has 20 bytes, so only the first 20 of the 64 in each block change.
        for (int i = 0; i < last.size(); ++i) {
            inner[i] = char(inner.at(i) ^ last.at(i));
            outer[i] = char(outer.at(i) ^ last.at(i));
        }
        const QByteArray key = QByteArray(hash(sha1, inner) + hash(sha1, outer)).left(16);
        // utf16Le adds no terminator, so the two zero bytes that end the name are appended here.
        const QByteArray provider =
            utf16Le("Microsoft Enhanced RSA and AES Cryptographic Provider") + QByteArray(2, '\0');
        const QByteArray header =
            le32(0x24) + le32(0) + le32(0x660E) + le32(0x8004) + le32(128) + le32(0x18) + le32(0) + le32(0) + provider;
        // The header's size is taken from the header itself, so it follows a change of the
        // provider name. The 20 is the length of the SHA-1 digest before padding; its encrypted
        // form takes 32 bytes.
        info = QByteArray("\x03\x00\x02\x00\x24\x00\x00\x00", 8) + le32(quint32(header.size())) + header + le32(16)
               + passwordSalt + encrypt(key, {}, verifier) + le32(20) + encrypt(key, {}, hash(sha1, verifier));
        // The package is encrypted as one run without segments or IV, and padded only at its end.
        encrypted += encrypt(key, {}, package);
    }
    return {{upperCase ? QStringLiteral("ENCRYPTIONINFO") : QStringLiteral("EncryptionInfo"), info},
            {upperCase ? QStringLiteral("ENCRYPTEDPACKAGE") : QStringLiteral("EncryptedPackage"), encrypted}};
}

} // namespace OfficeCryptoFixtures
