#include "desktop/convert/PasswordHash.h"

#include <crypt.h>
#include <memory>
#include <openssl/crypto.h>

namespace kestovan::PasswordHash {

namespace {

QString hashWith(const QString& password, const char* setting)
{
    // crypt_data is large; each call has its own, so that hashes can be made
    // on several threads at once.
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_rn(password.toUtf8().constData(), setting, data.get(),
                                static_cast<int>(sizeof(crypt_data)));
    if (!hash || hash[0] == '*')
        return {};
    return QString::fromLatin1(hash);
}

} // namespace

QString Make(const QString& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$2b$", Cost, nullptr, 0, setting, sizeof(setting)))
        return {};
    return hashWith(password, setting);
}

bool Verify(const QString& password, const QString& hash)
{
    const QByteArray expected = hash.toLatin1();
    const QString computed = hashWith(password, expected.constData());
    const QByteArray got = computed.toLatin1();
    return !computed.isEmpty() && got.size() == expected.size() &&
           CRYPTO_memcmp(got.constData(), expected.constData(), static_cast<size_t>(got.size())) ==
               0;
}

} // namespace kestovan::PasswordHash
