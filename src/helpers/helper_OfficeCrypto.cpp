/*
 * Decrypts the package held in a password-protected Office compound file and returns its plain
 * bytes. decryptPackage reads the version at the front of the EncryptionInfo stream and passes
 * control to decryptAgile or decryptStandard. Both take the same path: parse the description,
 * derive a key from one password after another, test it against a stored verifier, and only after
 * a match read and decrypt the EncryptedPackage stream. Failures are thrown as ConversionError, so
 * a caller never receives a partial package.
 */
#include "helper_OfficeCrypto.h"

#include "helper_CompoundFile.h"
#include "helper_ConversionError.h"

#include <QString>
#include <QXmlStreamReader>
#include <QtEndian>

#include <openssl/evp.h>

#include <memory>
#include <optional>

namespace {

const QString kInfo = QStringLiteral("EncryptionInfo");
const QString kPackage = QStringLiteral("EncryptedPackage");

// Office writes 100,000; the format allows up to ten million, which costs a
// few seconds a password and bounds a hostile description.
constexpr quint32 kMaxSpinCount = 10000000;
// A multiple of the 16-byte AES block (4096 / 16 = 256), so a full segment passes decryptInPlace's
// whole-block check.
constexpr int kSegmentSize = 4096;

// Being noreturn, this and unsupported() can end a function that returns a value, as in hashNamed
// and aes.
[[noreturn]] void damaged()
{
    throw ConversionError(QStringLiteral("damaged encrypted document"));
}

[[noreturn]] void unsupported()
{
    throw ConversionError(QStringLiteral("unsupported encryption"));
}

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The match is exact and case-sensitive. The digest descriptors belong to OpenSSL, so callers
// don't free them.
const EVP_MD* hashNamed(const QString& name)
{
    if (name == QLatin1String("SHA512"))
        return EVP_sha512();
    if (name == QLatin1String("SHA384"))
        return EVP_sha384();
    if (name == QLatin1String("SHA256"))
        return EVP_sha256();
    if (name == QLatin1String("SHA1") || name == QLatin1String("SHA-1"))
        return EVP_sha1();
    unsupported();
}

// Hashes the two parts as if joined, without building the joined buffer: "ab" and "c" give the
// digest of "abc". An empty `second` adds nothing.
QByteArray hash(const EVP_MD* md, const QByteArray& first, const QByteArray& second = {})
{
    QByteArray digest(EVP_MD_size(md), Qt::Uninitialized);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || !EVP_DigestInit_ex(context.get(), md, nullptr)
        || !EVP_DigestUpdate(context.get(), first.constData(), size_t(first.size()))
        || !EVP_DigestUpdate(context.get(), second.constData(), size_t(second.size()))
        || !EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), nullptr))
        throw ConversionError(QStringLiteral("out of memory"));
    return digest;
}

QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// H(salt + password), then `spinCount` times H(iterator + previous).
QByteArray spunHash(const EVP_MD* md, const QByteArray& salt, const QByteArray& password, quint32 spinCount)
{
    QByteArray digest = hash(md, salt, password);
    // One context serves every round, which spares an allocation per iteration when the count runs
    // into the millions.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context)
        throw ConversionError(QStringLiteral("out of memory"));
    unsigned char iterator[4];
    for (quint32 i = 0; i < spinCount; ++i) {
        // The counter starts at 0 and goes in front of the digest, so the first round hashes 00 00
        // 00 00 and then H(salt + password). Update has taken in the old digest before Final
        // overwrites it in the same buffer.
        qToLittleEndian<quint32>(i, iterator);
        if (!EVP_DigestInit_ex(context.get(), md, nullptr) || !EVP_DigestUpdate(context.get(), iterator, 4)
            || !EVP_DigestUpdate(context.get(), digest.constData(), size_t(digest.size()))
            || !EVP_DigestFinal_ex(context.get(), reinterpret_cast<unsigned char*>(digest.data()), nullptr))
            throw ConversionError(QStringLiteral("out of memory"));
    }
    return digest;
}

// Accepts 16, 24 or 32 bytes and throws for other lengths, so the readers also call it just to
// validate a key size before any costly hashing.
const EVP_CIPHER* aes(int keyBytes, bool chained)
{
    switch (keyBytes) {
    case 16:
        return chained ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
        return chained ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32:
        return chained ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    }
    unsupported();
}

// AES without padding over whole blocks; `iv` empty for ECB.
void decryptInPlace(const QByteArray& key, const QByteArray& iv, char* data, int size)
{
    if (size % 16 != 0)
        damaged();
    const std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    int written = 0;
    // With padding switched off, Update releases the last block at once instead of holding it
    // back. That is why there is no Final call and `written` must equal `size`.
    if (!context
        || !EVP_DecryptInit_ex(context.get(), aes(key.size(), !iv.isEmpty()), nullptr,
                               reinterpret_cast<const unsigned char*>(key.constData()),
                               reinterpret_cast<const unsigned char*>(iv.constData()))
        || !EVP_CIPHER_CTX_set_padding(context.get(), 0)
        || !EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(data), &written,
                              reinterpret_cast<const unsigned char*>(data), size)
        || written != size)
        throw ConversionError(QStringLiteral("out of memory"));
}

// `data` is taken by value so the caller's ciphertext stays intact; the verifiers are decrypted
// afresh for each password tried.
QByteArray decrypted(const QByteArray& key, const QByteArray& iv, QByteArray data)
{
    decryptInPlace(key, iv, data.data(), data.size());
    return data;
}

// `bytes` cut or padded to `size`, as keys and IVs are fitted.
QByteArray fitted(QByteArray bytes, int size, char pad)
{
    // For a 32-byte key, a 20-byte SHA-1 digest gains 12 pad bytes, while a 64-byte SHA-512 digest
    // loses its last 32.
    if (bytes.size() > size)
        bytes.truncate(size);
    else
        bytes.append(QByteArray(size - bytes.size(), pad));
    return bytes;
}

// Both schemes hash the password as UTF-16 little-endian code units without a terminator: "A"
// becomes 41 00. A character outside the basic plane contributes two units.
QByteArray utf16Le(const QByteArray& utf8)
{
    const QString password = QString::fromUtf8(utf8);
    QByteArray bytes(password.size() * 2, Qt::Uninitialized);
    for (int i = 0; i < password.size(); ++i)
        qToLittleEndian<quint16>(password.at(i).unicode(), bytes.data() + 2 * i);
    return bytes;
}

// The package's declared size, and its encrypted bytes after it.
struct Package
{
    // Counts plain bytes, so it may be less than bytes.size(), which includes the fill up to a
    // whole cipher block.
    quint64 size = 0;
    QByteArray bytes;
};

Package readPackage(const CompoundFile& file)
{
    QByteArray stream = file.stream(kPackage);
    if (stream.size() < 8)
        damaged();
    Package package;
    package.size = qFromLittleEndian<quint64>(stream.constData());
    // Dropping the size prefix puts the first cipher block at offset 0, from which the segment
    // offsets are counted.
    stream.remove(0, 8);
    if (package.size > quint64(stream.size()))
        damaged();
    package.bytes = std::move(stream);
    return package;
}

// Agile encryption: an XML description, keys derived with a salted, spun
// hash, the package in 4096-byte segments each with its own IV.
struct AgileKeyData
{
    QByteArray salt;
    int blockSize = 16;
    int keyBytes = 0;
    const EVP_MD* md = nullptr;
};

// What is needed to test a password and unwrap the package key. Its salt, hash and key length are
// separate from those of the package and may differ from them.
struct AgilePasswordKey
{
    AgileKeyData data;
    quint32 spinCount = 0;
    QByteArray verifierInput;
    QByteArray verifierHash;
    QByteArray encryptedKey;
};

AgileKeyData readKeyData(const QXmlStreamAttributes& attributes)
{
    if (attributes.value(QLatin1String("cipherAlgorithm")) != QLatin1String("AES")
        || attributes.value(QLatin1String("cipherChaining")) != QLatin1String("ChainingModeCBC"))
        unsupported();
    AgileKeyData data;
    data.salt = QByteArray::fromBase64(attributes.value(QLatin1String("saltValue")).toLatin1());
    // toInt gives 0 for a missing or malformed number, which the block size check below or the aes
    // call then rejects.
    data.blockSize = attributes.value(QLatin1String("blockSize")).toInt();
    data.keyBytes = attributes.value(QLatin1String("keyBits")).toInt() / 8;
    data.md = hashNamed(attributes.value(QLatin1String("hashAlgorithm")).toString());
    if (data.salt.isEmpty() || data.blockSize != 16)
        damaged();
    // Called only for its throw on an unusable key length.
    aes(data.keyBytes, true);
    return data;
}

QByteArray decryptAgile(const QByteArray& info, const CompoundFile& file, const QList<QByteArray>& passwords)
{
    std::optional<AgileKeyData> keyData;
    std::optional<AgilePasswordKey> passwordKey;
    // The XML starts after the first 8 bytes, whose presence decryptPackage has already checked.
    QXmlStreamReader xml(info.mid(8));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (xml.name() == QLatin1String("keyData")) {
            keyData = readKeyData(attributes);
        } else if (xml.name() == QLatin1String("encryptedKey") && !passwordKey) {
            AgilePasswordKey key;
            key.data = readKeyData(attributes);
            // toUInt returns 0 on failure, which without `ok` would pass as a valid count of zero
            // rounds.
            bool ok = false;
            key.spinCount = attributes.value(QLatin1String("spinCount")).toUInt(&ok);
            if (!ok || key.spinCount > kMaxSpinCount)
                damaged();
            key.verifierInput =
                QByteArray::fromBase64(attributes.value(QLatin1String("encryptedVerifierHashInput")).toLatin1());
            key.verifierHash =
                QByteArray::fromBase64(attributes.value(QLatin1String("encryptedVerifierHashValue")).toLatin1());
            key.encryptedKey = QByteArray::fromBase64(attributes.value(QLatin1String("encryptedKeyValue")).toLatin1());
            passwordKey = key;
        }
    }
    // The loop also ends on a parse error, so malformed XML is caught here.
    if (xml.hasError() || !keyData || !passwordKey)
        damaged();

    // Each constant is hashed after the spun digest, so one password yields three different keys:
    // for the verifier input, its hash, and the package key.
    static const QByteArray verifierInputBlock("\xfe\xa7\xd2\x76\x3b\x4b\x9e\x79", 8);
    static const QByteArray verifierHashBlock("\xd7\xaa\x0f\x6d\x30\x61\x34\x4e", 8);
    static const QByteArray keyValueBlock("\x14\x6e\x0b\xe7\xab\xac\xd0\xd6", 8);
    const AgilePasswordKey& key = *passwordKey;
    const QByteArray iv = fitted(key.data.salt, key.data.blockSize, '\x36');
    const int hashSize = EVP_MD_size(key.data.md);
    QByteArray secret;
    for (const QByteArray& password : passwords) {
        const QByteArray spun = spunHash(key.data.md, key.data.salt, utf16Le(password), key.spinCount);
        const auto keyFor = [&](const QByteArray& block) {
            return fitted(hash(key.data.md, spun, block), key.data.keyBytes, '\x36');
        };
        const QByteArray input = decrypted(keyFor(verifierInputBlock), iv, key.verifierInput);
        const QByteArray expected = decrypted(keyFor(verifierHashBlock), iv, key.verifierHash);
        // The password is right when the hash of the decrypted input equals the decrypted hash.
        // Both are cut first because the ciphertext fills whole blocks: a 20-byte SHA-1 digest
        // occupies 32 bytes.
        if (expected.size() < hashSize
            || hash(key.data.md, input.left(key.data.salt.size())) != expected.left(hashSize))
            continue;
        secret = decrypted(keyFor(keyValueBlock), iv, key.encryptedKey);
        if (secret.size() < keyData->keyBytes)
            damaged();
        // The length comes from the package's own description, not from the password key's.
        secret.truncate(keyData->keyBytes);
        break;
    }
    // A match leaves at least 16 bytes here, so empty means that no password fitted.
    if (secret.isEmpty())
        throw ConversionError(QStringLiteral("password protected"));

    Package package = readPackage(file);
    // The last segment may be padded to the block size beyond the stream.
    if (package.bytes.size() % 16 != 0)
        package.bytes.truncate(package.bytes.size() - package.bytes.size() % 16);
    if (package.size > quint64(package.bytes.size()))
        damaged();
    // The IV depends on the segment number, so chaining restarts at each segment. With 10,000
    // bytes the segments start at 0, 4096 and 8192, and the last one holds 1808 bytes, or 113
    // blocks.
    for (int at = 0, segment = 0; at < package.bytes.size(); at += kSegmentSize, ++segment) {
        const QByteArray segmentIv =
            fitted(hash(keyData->md, keyData->salt, littleEndian32(quint32(segment))), keyData->blockSize, '\x36');
        decryptInPlace(secret, segmentIv, package.bytes.data() + at, qMin(kSegmentSize, package.bytes.size() - at));
    }
    package.bytes.truncate(int(package.size));
    return package.bytes;
}

// Standard encryption: a binary header, AES in ECB mode with a key from
// 50,000 rounds of SHA-1.
QByteArray decryptStandard(const QByteArray& info, const CompoundFile& file, const QList<QByteArray>& passwords)
{
    constexpr quint32 kAes128 = 0x660E, kAes192 = 0x660F, kAes256 = 0x6610;
    constexpr int kSpinCount = 50000;
    if (info.size() < 12)
        damaged();
    const quint32 headerSize = qFromLittleEndian<quint32>(info.constData() + 8);
    // The minimum of 32 covers the fields read at offsets 8 and 16. Subtracting 12 from the stream
    // size, already known to be at least 12, avoids the overflow that adding 12 to headerSize
    // could cause.
    if (headerSize < 32 || headerSize > quint32(info.size()) - 12)
        damaged();
    const char* header = info.constData() + 12;
    const quint32 algorithm = qFromLittleEndian<quint32>(header + 8);
    const quint32 keyBits = qFromLittleEndian<quint32>(header + 16);
    if (algorithm != kAes128 && algorithm != kAes192 && algorithm != kAes256)
        unsupported();
    const int keyBytes = int(keyBits / 8);
    aes(keyBytes, false);

    // Layout after the header: salt size (4 bytes), salt (16), verifier (16), hash size (4),
    // encrypted hash (32). That gives the offsets 4, 20, 36 and 40 used below.
    const QByteArray verifier = info.mid(12 + int(headerSize));
    if (verifier.size() < 4 + 16 + 16 + 4 + 32 || qFromLittleEndian<quint32>(verifier.constData()) != 16)
        damaged();
    const QByteArray salt = verifier.mid(4, 16);
    const QByteArray encryptedVerifier = verifier.mid(20, 16);
    const quint32 verifierHashSize = qFromLittleEndian<quint32>(verifier.constData() + 36);
    const QByteArray encryptedVerifierHash = verifier.mid(40, 32);
    if (verifierHashSize != 20)
        damaged();

    const EVP_MD* sha1 = EVP_sha1();
    QByteArray secret;
    for (const QByteArray& password : passwords) {
        const QByteArray spun = spunHash(sha1, salt, utf16Le(password), kSpinCount);
        const QByteArray last = hash(sha1, spun, littleEndian32(0));
        // Stretches the 20-byte digest into 40 bytes of key material: it is XORed into the start
        // of two 64-byte pads, and each pad is hashed. A 16-byte key comes from the first hash
        // alone; a 32-byte key takes 12 bytes from the second.
        QByteArray inner(64, '\x36');
        QByteArray outer(64, '\x5c');
        for (int i = 0; i < last.size(); ++i) {
            inner[i] = char(inner.at(i) ^ last.at(i));
            outer[i] = char(outer.at(i) ^ last.at(i));
        }
        const QByteArray key = QByteArray(hash(sha1, inner) + hash(sha1, outer)).left(keyBytes);
        const QByteArray plainVerifier = decrypted(key, {}, encryptedVerifier);
        // The empty IV selects ECB. Only 20 of the 32 decrypted bytes are the SHA-1 digest; the
        // rest is fill.
        if (hash(sha1, plainVerifier) != decrypted(key, {}, encryptedVerifierHash).left(20))
            continue;
        secret = key;
        break;
    }
    if (secret.isEmpty())
        throw ConversionError(QStringLiteral("password protected"));

    Package package = readPackage(file);
    if (package.bytes.size() % 16 != 0)
        package.bytes.truncate(package.bytes.size() - package.bytes.size() % 16);
    // Checked again because rounding down may have cut into the declared size: 20 bytes declared
    // with 31 stored passes readPackage, but only 16 remain here.
    if (package.size > quint64(package.bytes.size()))
        damaged();
    // ECB has no IV or chaining, so the whole package goes through in one call, without segments.
    decryptInPlace(secret, {}, package.bytes.data(), package.bytes.size());
    package.bytes.truncate(int(package.size));
    return package.bytes;
}

} // namespace

namespace OfficeCrypto {

bool isEncryptedPackage(const CompoundFile& file)
{
    return file.hasStream(kInfo) && file.hasStream(kPackage);
}

QByteArray decryptPackage(const CompoundFile& file, const QList<QByteArray>& passwords)
{
    const QByteArray info = file.stream(kInfo);
    // Covers the two version fields read here and the 8 bytes that decryptAgile skips.
    if (info.size() < 8)
        damaged();
    const quint16 major = qFromLittleEndian<quint16>(info.constData());
    const quint16 minor = qFromLittleEndian<quint16>(info.constData() + 2);
    // No password given: nothing to try, and the answer is the same.
    if (passwords.isEmpty())
        throw ConversionError(QStringLiteral("password protected"));
    if (major == 4 && minor == 4)
        return decryptAgile(info, file, passwords);
    // The minor version picks the scheme: 4.4 has gone to the agile reader above, while 2.2, 3.2
    // and 4.2 share the binary header.
    if ((major == 2 || major == 3 || major == 4) && minor == 2)
        return decryptStandard(info, file, passwords);
    unsupported();
}

} // namespace OfficeCrypto
