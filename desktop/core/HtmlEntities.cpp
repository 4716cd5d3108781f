#include "desktop/core/HtmlEntities.h"

#include <QHash>
#include <algorithm>

namespace kestovan {
namespace {

// The Latin-1 entities name the code points 160 to 255 in order.
constexpr const char* Latin1Names[] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",
    "copy",   "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn",
    "sup2",   "sup3",   "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",
    "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde",
    "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave",
    "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde",
    "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",
    "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil",
    "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",   "eth",
    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};
constexpr char32_t Latin1First = 160;

const QHash<QString, char32_t>& names()
{
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> t{
            {QStringLiteral("amp"), U'&'},    {QStringLiteral("lt"), U'<'},
            {QStringLiteral("gt"), U'>'},     {QStringLiteral("quot"), U'"'},
            {QStringLiteral("apos"), U'\''},  {QStringLiteral("euro"), U'€'},
            {QStringLiteral("OElig"), U'Œ'},  {QStringLiteral("oelig"), U'œ'},
            {QStringLiteral("Scaron"), U'Š'}, {QStringLiteral("scaron"), U'š'},
            {QStringLiteral("Yuml"), U'Ÿ'},   {QStringLiteral("ndash"), U'–'},
            {QStringLiteral("mdash"), U'—'},  {QStringLiteral("lsquo"), U'‘'},
            {QStringLiteral("rsquo"), U'’'},  {QStringLiteral("sbquo"), U'‚'},
            {QStringLiteral("ldquo"), U'“'},  {QStringLiteral("rdquo"), U'”'},
            {QStringLiteral("bdquo"), U'„'},  {QStringLiteral("hellip"), U'…'},
            {QStringLiteral("trade"), U'™'},  {QStringLiteral("lcub"), U'{'},
            {QStringLiteral("rcub"), U'}'},
        };
        char32_t code = Latin1First;
        for (const char* name : Latin1Names)
            t.insert(QString::fromLatin1(name), code++);
        return t;
    }();
    return table;
}

// The longest entity name we know, with room for "#x10FFFF".
constexpr qsizetype MaxEntityLength = 10;

bool decodeOne(QStringView body, char32_t* out)
{
    if (body.startsWith(u'#')) {
        const bool hex = body.size() > 1 && (body[1] == u'x' || body[1] == u'X');
        const QStringView digits = body.mid(hex ? 2 : 1);
        // Digits only: the number parser would take a sign or blanks too.
        const auto digit = [hex](QChar c) {
            return (c >= u'0' && c <= u'9') ||
                   (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
        };
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), digit))
            return false;
        bool ok = false;
        const uint value = digits.toUInt(&ok, hex ? 16 : 10);
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        *out = value;
        return true;
    }
    const auto found = names().constFind(body.toString());
    if (found == names().constEnd())
        return false;
    *out = found.value();
    return true;
}

} // namespace

QString DecodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == u'&') {
            const qsizetype semicolon = text.indexOf(u';', i + 1);
            char32_t code = 0;
            if (semicolon > i + 1 && semicolon - i - 1 <= MaxEntityLength &&
                decodeOne(QStringView(text).mid(i + 1, semicolon - i - 1), &code)) {
                out.append(QString::fromUcs4(&code, 1));
                i = semicolon + 1;
                continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

} // namespace kestovan
