#include "desktop/modules/ModuleInfo.h"

#include "common/LeadingNumber.h"
#include "desktop/modules/StackCopy.h"

#include <QCryptographicHash>
#include <cmath>

namespace kestovan {

namespace {

constexpr QLatin1String InfoGroup("minfo");

// Whole numbers below this are written with all their digits.
constexpr double LargestPlainWhole = 1e15;

bool isTrue(const QString& text)
{
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString ModuleInfo::VersionPart(const QString& text)
{
    const double value = leadingNumber(text);
    if (value == std::trunc(value) && std::abs(value) < LargestPlainWhole)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

ModuleInfo ModuleInfo::FromModule(const Stack& module, const QString& language)
{
    ModuleInfo info;
    const auto group = module.GetStack(InfoGroup, 0);
    if (!group)
        return info;
    info.name = group->GetL(QStringLiteral("name"), language);
    info.id = group->Get(QStringLiteral("id"));
    const QStringList version = group->Get(QStringLiteral("version")).split(u'.');
    info.version1 = VersionPart(version.value(0));
    info.version2 = VersionPart(version.value(1));
    info.version3 = VersionPart(version.value(2));
    info.beta = isTrue(group->Get(QStringLiteral("beta")));
    if (info.beta)
        info.betaVersion = QString::number(group->GetN(QStringLiteral("betaversion")));
    info.developer = group->Get(QStringLiteral("developer.name"));
    info.email = group->Get(QStringLiteral("developer.email"));
    info.website = group->Get(QStringLiteral("developer.internet"));
    info.isProtected = isTrue(group->Get(QStringLiteral("protected")));
    return info;
}

bool ModuleInfo::Complete() const
{
    return !name.isEmpty() && !id.isEmpty() && !developer.isEmpty() && !email.isEmpty();
}

std::shared_ptr<Stack> ModuleInfo::Group(const QString& language) const
{
    Stack info;
    info.Set(QStringLiteral("name.") + language, name);
    info.Set(QStringLiteral("id"), id);
    info.Set(QStringLiteral("version"),
             VersionPart(version1) + u'.' + VersionPart(version2) + u'.' + VersionPart(version3));
    info.Set(QStringLiteral("beta"), beta);
    if (beta)
        info.Set(QStringLiteral("betaversion"), VersionPart(betaVersion));
    info.Set(QStringLiteral("developer.name"), developer);
    info.Set(QStringLiteral("developer.email"), email);
    info.Set(QStringLiteral("developer.internet"), website);
    return copyOf(info, EmptyValues::Drop);
}

std::shared_ptr<Stack> ModuleInfo::Export(Stack& module, const QString& language,
                                          const QDate& today) const
{
    module.AddStack(InfoGroup, 0, Group(language));
    auto copy = copyOf(module, EmptyValues::Drop);
    copy->Set(QStringLiteral("minfo.protected"), isProtected);
    if (isProtected)
        copy->Set(QStringLiteral("minfo.pw"), PasswordHash(password));
    copy->Set(QStringLiteral("minfo.releasedate"), today.toString(QStringLiteral("yyyy-MM-dd")));
    return copy;
}

QString ModuleInfo::PasswordHash(const QString& password)
{
    // A digest is 16 bytes, so its Base64 form is one line of 24 characters.
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toBase64());
}

} // namespace kestovan
