#include "desktop/convert/PasswordCipher.h"

#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace kestovan::PasswordCipher {

namespace {

constexpr char Version = 1;
constexpr int SaltBytes = 16;
constexpr int NonceBytes = 12;
constexpr int TagBytes = 16;
constexpr int KeyBytes = 32;
constexpr int Iterations = 100000;
constexpr int HeaderBytes = 1 + SaltBytes + NonceBytes;

struct FreeContext
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, FreeContext>;

const unsigned char* bytes(const QByteArray& data, int at = 0)
{
    return reinterpret_cast<const unsigned char*>(data.constData()) + at;
}

QByteArray deriveKey(const QString& key, const QByteArray& salt)
{
    const QByteArray secret = key.toUtf8();
    QByteArray derived(KeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), static_cast<int>(secret.size()), bytes(salt),
                          static_cast<int>(salt.size()), Iterations, EVP_sha256(), KeyBytes,
                          reinterpret_cast<unsigned char*>(derived.data())) != 1)
        return {};
    return derived;
}

} // namespace

QString Decrypt(const QByteArray& cipher, const QString& key)
{
    if (key.isEmpty() || cipher.size() < HeaderBytes + TagBytes || cipher[0] != Version)
        return {};
    const QByteArray derived = deriveKey(key, cipher.mid(1, SaltBytes));
    const QByteArray header = cipher.left(HeaderBytes);
    const QByteArray body = cipher.mid(HeaderBytes, cipher.size() - HeaderBytes - TagBytes);
    QByteArray tag = cipher.right(TagBytes);
    Context context(EVP_CIPHER_CTX_new());
    if (derived.isEmpty() || !context)
        return {};
    QByteArray plain(body.size() + 16, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    const bool ok =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(derived),
                           bytes(cipher, 1 + SaltBytes)) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(header),
                          static_cast<int>(header.size())) == 1 &&
        EVP_DecryptUpdate(context.get(), out, &length, bytes(body),
                          static_cast<int>(body.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) == 1 &&
        EVP_DecryptFinal_ex(context.get(), out + length, &finalLength) == 1;
    if (!ok)
        return {};
    plain.truncate(length + finalLength);
    return QString::fromUtf8(plain);
}

QByteArray Encrypt(const QString& plain, const QString& key)
{
    QByteArray header(HeaderBytes, Qt::Uninitialized);
    header[0] = Version;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(header.data()) + 1, SaltBytes + NonceBytes) !=
        1)
        return {};
    const QByteArray derived = deriveKey(key, header.mid(1, SaltBytes));
    const QByteArray text = plain.toUtf8();
    Context context(EVP_CIPHER_CTX_new());
    if (derived.isEmpty() || !context)
        return {};
    QByteArray body(text.size() + 16, Qt::Uninitialized);
    QByteArray tag(TagBytes, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    auto* out = reinterpret_cast<unsigned char*>(body.data());
    const bool ok =
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(derived),
                           bytes(header, 1 + SaltBytes)) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(header),
                          static_cast<int>(header.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), out, &length, bytes(text),
                          static_cast<int>(text.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), out + length, &finalLength) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, tag.data()) == 1;
    if (!ok)
        return {};
    body.truncate(length + finalLength);
    return header + body + tag;
}

QString DecryptStored(const QString& stored, const QString& key)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? Decrypt(*decoded, key) : QString();
}

QString EncryptStored(const QString& plain, const QString& key)
{
    return QString::fromLatin1(Encrypt(plain, key).toBase64());
}

} // namespace kestovan::PasswordCipher
