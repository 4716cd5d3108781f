#include "desktop/store/KDataSupportModule.h"

#include "common/CodePoints.h"
#include "common/LeadingNumber.h"
#include "desktop/core/HandleModule.h"

#include <QtEndian>
#include <algorithm>

namespace kestovan::KDataSupportModule {

namespace {

constexpr int CurrencyCodeBytes = 3;
constexpr int CurrencyRecordBytes = 11;
constexpr int DateRecordBytes = 8;
constexpr int LabelNumberOffsets[] = {48, 56};
constexpr int LabelNumberBytes = 8;

// A number at a fixed place of a text: characters `first` to `first` + `count` - 1,
// counted from 1.
qint64 numberAt(const QString& text, int first, int count)
{
    return leadingInteger(codePointMid(text, first - 1, count));
}

} // namespace

QByteArray KDate::StringValue(QSysInfo::Endian order) const
{
    QByteArray out = BinaryDate(*this);
    if (order == QSysInfo::BigEndian)
        std::swap(out[0], out[1]);
    return out;
}

void KDate::EndianSwap()
{
    year = qbswap(year);
}

void KLabel::StringValue(QSysInfo::Endian order, const QByteArray& source)
{
    bytes.fill(0);
    std::copy_n(source.constData(), std::min(source.size(), static_cast<qsizetype>(bytes.size())),
                bytes.begin());
    if (order == QSysInfo::BigEndian)
        EndianSwap();
}

void KLabel::EndianSwap()
{
    for (const int offset : LabelNumberOffsets)
        std::reverse(bytes.begin() + offset, bytes.begin() + offset + LabelNumberBytes);
}

QByteArray ConvertCurrToBinary(const QString& currency)
{
    return guarded("KDataSupportModule.ConvertCurrToBinary", [&] {
        QByteArray record(CurrencyRecordBytes, '\0');
        const QByteArray code =
            codePointMid(currency, 0, CurrencyCodeBytes).toUtf8().left(CurrencyCodeBytes);
        std::copy(code.begin(), code.end(), record.begin());
        qToLittleEndian(leadingInteger(codePointMid(currency, CurrencyCodeBytes)),
                        record.data() + CurrencyCodeBytes);
        return record;
    });
}

void SetDate(KDate& date, const QString& dateTime)
{
    guarded("KDataSupportModule.SetDate", [&] {
        date.year = static_cast<quint16>(numberAt(dateTime, 1, 4));
        date.month = static_cast<quint8>(numberAt(dateTime, 6, 2));
        date.day = static_cast<quint8>(numberAt(dateTime, 9, 2));
        date.hour = static_cast<quint8>(numberAt(dateTime, 12, 2));
        date.minute = static_cast<quint8>(numberAt(dateTime, 15, 2));
        date.second = static_cast<quint8>(numberAt(dateTime, 18, 2));
    });
}

QByteArray BinaryDate(const KDate& date)
{
    return guarded("KDataSupportModule.BinaryDate", [&] {
        QByteArray out(DateRecordBytes, '\0');
        qToLittleEndian(date.year, out.data());
        out[2] = static_cast<char>(date.month);
        out[3] = static_cast<char>(date.day);
        out[4] = static_cast<char>(date.hour);
        out[5] = static_cast<char>(date.minute);
        out[6] = static_cast<char>(date.second);
        out[7] = static_cast<char>(date.spare);
        return out;
    });
}

} // namespace kestovan::KDataSupportModule
