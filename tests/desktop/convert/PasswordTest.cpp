// The stored-password cipher and the bcrypt hashes that replace it.
#include "desktop/convert/PasswordCipher.h"
#include "desktop/convert/PasswordHash.h"

#include <gtest/gtest.h>

using namespace kestovan;

namespace {

const QString Key = QStringLiteral("k3yOf10Chr");

TEST(PasswordCipher, DecryptsWhatWasEncryptedAndNothingElse)
{
    // The umlauts and ß take two bytes each in UTF-8, and quotes, an ampersand and blanks are
    // mixed in, so a byte count confused with a character count would show in the round trip.
    const QString plain = QStringLiteral("Grüße, 'quoted' & long password with blanks");
    const QString stored = PasswordCipher::EncryptStored(plain, Key);
    EXPECT_EQ(PasswordCipher::DecryptStored(stored, Key), plain);
    EXPECT_NE(PasswordCipher::EncryptStored(plain, Key), stored)
        << "a new salt and nonce each time";

    // The bit is flipped in the decoded bytes and not in the text, so the value is still valid
    // Base64 and the refusal has to come from the cipher itself.
    QByteArray tampered = QByteArray::fromBase64(stored.toLatin1());
    tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 1);
    const struct
    {
        const char* what;
        QString stored;
        QString key;
    } refused[] = {
        {"wrong key", stored, QStringLiteral("otherKey00")},
        {"no key", stored, QString()},
        {"a changed byte", QString::fromLatin1(tampered.toBase64()), Key},
        {"cut short", stored.left(20), Key},
        {"no Base64", QStringLiteral("not *base64*"), Key},
        {"empty", QString(), Key},
        {"plain text stored", QString::fromLatin1(QByteArray("secret").toBase64()), Key},
    };
    // QString() compares equal to an empty string as well as to a null one, so a refusal is told
    // by an empty result, not by an exception.
    for (const auto& r : refused)
        EXPECT_EQ(PasswordCipher::DecryptStored(r.stored, r.key), QString()) << r.what;
}

TEST(PasswordHash, MakesSaltedBcryptThatVerifies)
{
    const QString a = PasswordHash::Make(QStringLiteral("secret"));
    const QString b = PasswordHash::Make(QStringLiteral("secret"));
    // 60 is 7 characters of prefix with the cost 12, then 22 of salt and 31 of hash.
    EXPECT_EQ(a.size(), 60);
    EXPECT_TRUE(a.startsWith(QLatin1String("$2b$12$"))) << a.toStdString();
    EXPECT_NE(a, b);
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("secret"), a));
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("secret"), b));
    EXPECT_FALSE(PasswordHash::Verify(QStringLiteral("Secret"), a));
    // The prefix is right but the salt and hash are cut off; Verify has to answer false for it.
    EXPECT_FALSE(PasswordHash::Verify(QStringLiteral("secret"), QStringLiteral("$2b$12$broken")));
}

} // namespace
