// A growable byte buffer that appends typed values at its end, every
// multi-byte value little-endian, and counts the bytes it holds. The capacity
// grows in steps of BlockSize (exactly what is needed when that is 0) and
// never shrinks. Each appender returns the bytes it appended, 0 on failure,
// and reports failures under "KDataMemoryBlock.<operation>".
#pragma once

#include <QByteArray>
#include <QString>

namespace kestovan {

class KDataMemoryBlock
{
public:
    // A buffer that grows in steps of `blockSize` bytes and starts with that capacity.
    explicit KDataMemoryBlock(qint64 blockSize = 0);

    // The growth step in bytes.
    qint64 BlockSize() const { return m_blockSize; }
    // The bytes written so far; also where the next value goes.
    qint64 DataLen() const { return m_dataLen; }
    // The capacity in bytes.
    qint64 Size() const { return m_block.size(); }

    // Reserves n more bytes at the end (growing as needed) and counts them as written.
    void Resize(qint64 n);
    // One byte.
    qint64 AddByte(quint8 value);
    // "1" or "0" as one character.
    qint64 AddBool(bool value);
    // The low 32 bits as a signed 32-bit integer.
    qint64 AddInteger(qint64 value);
    // An unsigned 32-bit integer.
    qint64 AddUInt32(quint32 value);
    // A connection number: an unsigned 32-bit integer.
    qint64 AddConn(quint32 value);
    // A signed 64-bit integer.
    qint64 AddInt64(qint64 value);
    // An unsigned 64-bit integer.
    qint64 AddUInt64(quint64 value);
    // An IEEE 754 double.
    qint64 AddFloat(double value);
    // A currency amount as a 64-bit count of ten-thousandths.
    qint64 AddBCurrency(double amount);
    // The bytes as they are.
    qint64 AddString(const QByteArray& bytes);
    // The bytes as they are.
    qint64 AddObject(const QByteArray& bytes);
    // The text in UTF-8.
    qint64 AddUTF8(const QString& text);
    // A length byte, then the bytes; a text past 255 bytes is cut to 255.
    qint64 AddPString(const QByteArray& bytes);
    // The 11-byte currency record of a text such as "EUR12.99".
    qint64 AddCurrency(const QString& currency);
    // The 8-byte date record of a text laid out as YYYY-MM-DD HH:MM:SS.
    qint64 AddDate(const QString& dateTime);
    // Writes the bytes at offset 0, reserving their length at the end as Resize does.
    void SetData(const QByteArray& bytes);
    // The content: bytes 0 to DataLen - 1.
    QByteArray Get() const;
    // DataLen.
    qint64 Len() const { return m_dataLen; }

private:
    void reserve(qint64 n);
    qint64 appendBytes(const char* place, const QByteArray& bytes);
    template <typename Number> qint64 appendNumber(const char* place, Number value);

    QByteArray m_block;
    qint64 m_blockSize = 0;
    qint64 m_dataLen = 0;
};

} // namespace kestovan
