#include "common/LeadingNumber.h"

#include <QString>
#include <cmath>
#include <limits>

namespace kestovan {

double leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    qsizetype digits = 0;
    // isDigit() also accepts digits of other scripts, so the second test limits the number to
    // ASCII ones.
    while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    // An exponent counts only when digits follow it.
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            ++j;
        const qsizetype expStart = j;
        while (j < n && text[j].isDigit() && text[j].unicode() < 128)
            ++j;
        // In "3em" no digit follows the e, so i stays before it and the result is 3.
        if (j > expStart)
            i = j;
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toString().toDouble(&ok);
    return ok || std::isinf(value) ? value : 0;
}

qint64 leadingInteger(QStringView text)
{
    // Whole digits are counted exactly: through a double, integers beyond 2^53
    // would come back as a neighbour. Only an exponent needs the double.
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const bool negative = i < n && text[i] == QLatin1Char('-');
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const auto isDigit = [&](qsizetype at) {
        return at < n && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9');
    };
    // Past the range the magnitude stays at its limit, and the result is clamped.
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1;
    quint64 magnitude = 0;
    for (; isDigit(i); ++i) {
        const auto digit = quint64(text[i].unicode() - '0');
        // Tested before multiplying, so the product cannot wrap; once at 2^63 the magnitude stays
        // there however many digits follow.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    qsizetype end = i;
    if (end < n && text[end] == QLatin1Char('.')) {
        ++end;
        while (isDigit(end))
            ++end;
    }
    if (end < n && (text[end] == QLatin1Char('e') || text[end] == QLatin1Char('E'))) {
        const double value = std::trunc(leadingNumber(text));
        // As a double this constant rounds up to 2^63, so >= also stops values whose cast would be
        // undefined.
        constexpr double high = 9223372036854775807.0;
        if (value >= high)
            return std::numeric_limits<qint64>::max();
        if (value <= -high)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(value);
    }
    // 2^63 is the magnitude of the minimum but does not fit a qint64, so the minimum is returned
    // directly instead of by negation.
    if (negative)
        return magnitude >= limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return magnitude >= limit ? std::numeric_limits<qint64>::max() : qint64(magnitude);
}

} // namespace kestovan
