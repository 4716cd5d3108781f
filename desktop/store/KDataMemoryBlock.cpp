#include "desktop/store/KDataMemoryBlock.h"

#include "desktop/core/HandleModule.h"
#include "desktop/store/KDataSupportModule.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace kestovan {

namespace {

constexpr qint64 PStringMaxLength = 255;
constexpr double CurrencyScale = 10000.0;

} // namespace

KDataMemoryBlock::KDataMemoryBlock(qint64 blockSize) : m_blockSize(std::max<qint64>(blockSize, 0))
{
    guarded("KDataMemoryBlock.Constructor", [&] { m_block.fill('\0', m_blockSize); });
}

void KDataMemoryBlock::reserve(qint64 n)
{
    if (n < 0)
        throw Error(ErrorKind::OutOfBounds, QStringLiteral("negative reservation"));
    qint64 growth = 0;
    if (m_blockSize == 0)
        growth = n;
    else if (Size() < m_dataLen + n)
        growth = m_blockSize * (n / m_blockSize + 1);
    if (growth > 0) {
        const qsizetype old = m_block.size();
        m_block.resize(old + growth);
        std::memset(m_block.data() + old, 0, static_cast<size_t>(growth));
    }
    m_dataLen += n;
}

void KDataMemoryBlock::Resize(qint64 n)
{
    guarded("KDataMemoryBlock.Resize", [&] { reserve(n); });
}

qint64 KDataMemoryBlock::appendBytes(const char* place, const QByteArray& bytes)
{
    return guarded(place, [&]() -> qint64 {
        reserve(bytes.size());
        std::memcpy(m_block.data() + (m_dataLen - bytes.size()), bytes.constData(),
                    static_cast<size_t>(bytes.size()));
        return bytes.size();
    });
}

template <typename Number> qint64 KDataMemoryBlock::appendNumber(const char* place, Number value)
{
    return guarded(place, [&]() -> qint64 {
        reserve(sizeof(Number));
        qToLittleEndian(value, m_block.data() + (m_dataLen - static_cast<qint64>(sizeof(Number))));
        return sizeof(Number);
    });
}

qint64 KDataMemoryBlock::AddByte(quint8 value)
{
    return appendNumber("KDataMemoryBlock.AddByte", value);
}

qint64 KDataMemoryBlock::AddBool(bool value)
{
    return appendBytes("KDataMemoryBlock.AddBool", value ? QByteArray("1") : QByteArray("0"));
}

qint64 KDataMemoryBlock::AddInteger(qint64 value)
{
    return appendNumber("KDataMemoryBlock.AddInteger",
                        static_cast<qint32>(static_cast<quint32>(value & 0xffffffff)));
}

qint64 KDataMemoryBlock::AddUInt32(quint32 value)
{
    return appendNumber("KDataMemoryBlock.AddUInt32", value);
}

qint64 KDataMemoryBlock::AddConn(quint32 value)
{
    return appendNumber("KDataMemoryBlock.AddConn", value);
}

qint64 KDataMemoryBlock::AddInt64(qint64 value)
{
    return appendNumber("KDataMemoryBlock.AddInt64", value);
}

qint64 KDataMemoryBlock::AddUInt64(quint64 value)
{
    return appendNumber("KDataMemoryBlock.AddUInt64", value);
}

qint64 KDataMemoryBlock::AddFloat(double value)
{
    return appendNumber("KDataMemoryBlock.AddFloat", value);
}

qint64 KDataMemoryBlock::AddBCurrency(double amount)
{
    return appendNumber("KDataMemoryBlock.AddBCurrency",
                        static_cast<qint64>(std::llround(amount * CurrencyScale)));
}

qint64 KDataMemoryBlock::AddString(const QByteArray& bytes)
{
    return appendBytes("KDataMemoryBlock.AddString", bytes);
}

qint64 KDataMemoryBlock::AddObject(const QByteArray& bytes)
{
    return appendBytes("KDataMemoryBlock.AddObject", bytes);
}

qint64 KDataMemoryBlock::AddUTF8(const QString& text)
{
    return appendBytes("KDataMemoryBlock.AddUTF8", text.toUtf8());
}

qint64 KDataMemoryBlock::AddPString(const QByteArray& bytes)
{
    // The length is one byte: a longer text is cut so that what is written
    // still reads back as a length and its bytes.
    const QByteArray body = bytes.left(PStringMaxLength);
    return appendBytes("KDataMemoryBlock.AddPString",
                       QByteArray(1, static_cast<char>(body.size())) + body);
}

qint64 KDataMemoryBlock::AddCurrency(const QString& currency)
{
    return appendBytes("KDataMemoryBlock.AddCurrency",
                       KDataSupportModule::ConvertCurrToBinary(currency));
}

qint64 KDataMemoryBlock::AddDate(const QString& dateTime)
{
    KDataSupportModule::KDate date;
    KDataSupportModule::SetDate(date, dateTime);
    return appendBytes("KDataMemoryBlock.AddDate", KDataSupportModule::BinaryDate(date));
}

void KDataMemoryBlock::SetData(const QByteArray& bytes)
{
    guarded("KDataMemoryBlock.SetData", [&] {
        reserve(bytes.size());
        std::memcpy(m_block.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
    });
}

QByteArray KDataMemoryBlock::Get() const
{
    return m_block.left(m_dataLen);
}

} // namespace kestovan
