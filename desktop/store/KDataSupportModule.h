// Fixed-size binary records appended by KDataMemoryBlock: the 11-byte
// currency record and the 8-byte date record, and the 66-byte label record of
// the drawn controls' value operations. Multi-byte numbers are little-endian.
#pragma once

#include <QByteArray>
#include <QString>
#include <QSysInfo>
#include <array>

namespace kestovan::KDataSupportModule {

// A date and time as its record holds it.
struct KDate
{
    quint16 year = 0;
    quint8 month = 0;
    quint8 day = 0;
    quint8 hour = 0;
    quint8 minute = 0;
    quint8 second = 0;
    quint8 spare = 0;

    // The record's 8 bytes; with BigEndian the two year bytes are exchanged.
    QByteArray StringValue(QSysInfo::Endian order) const;
    // Exchanges the two bytes of the year.
    void EndianSwap();
};

// 66 bytes: 48 plain bytes, two 8-byte numbers, 2 plain bytes.
struct KLabel
{
    std::array<quint8, 66> bytes{};

    // Copies up to 66 bytes in (the rest stays 0); with BigEndian the two
    // numbers are then reversed.
    void StringValue(QSysInfo::Endian order, const QByteArray& source);
    // Reverses the bytes of each of the two 8-byte numbers.
    void EndianSwap();
};

// "EUR1234": the first three characters as bytes, then the whole part of
// the number that follows as a signed 64-bit integer.
QByteArray ConvertCurrToBinary(const QString& currency);
// Sets the date and time fields from a text laid out as YYYY-MM-DD HH:MM:SS;
// any separators are accepted and missing parts read as 0.
void SetDate(KDate& date, const QString& dateTime);
// The record's 8 bytes, year little-endian.
QByteArray BinaryDate(const KDate& date);

} // namespace kestovan::KDataSupportModule
