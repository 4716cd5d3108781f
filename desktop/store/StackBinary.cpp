// The tree's binary form: a 4-byte index length, an index of records (end
// offset in the value area, type code, key), then the packed values, with a
// nested level embedded whole in the same form. Numbers are little-endian.
#include "common/LeadingNumber.h"
#include "desktop/core/HandleModule.h"
#include "desktop/store/KDataMemoryBlock.h"
#include "desktop/store/Stack.h"

#include <QRegularExpression>
#include <cmath>

namespace kestovan {

namespace {

// False and True carry their whole value in the code, so their records add no bytes to the value
// area.
enum class TreeSourceType : quint8
{
    Text = 0,
    False = 16,
    True = 17,
    Byte = 20,
    Integer = 32,
    Fraction = 40,
    Level = 64,
};

constexpr double ByteMax = 255;

// Takes plain decimals with an optional sign and exponent, such as "-3", "5.", ".5" or "1e3". An
// empty text, "nan" and "0x1F" don't match and are stored as text.
bool isNumeric(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

} // namespace

// Each level builds its own index and values, and a nested one is converted by a recursive call,
// so its offsets count from the start of its own value area.
QByteArray Stack::GetTreeSource() const
{
    return guarded("Stack.GetTreeSource", [&] {
        KDataMemoryBlock index(0);
        KDataMemoryBlock values(0);
        quint32 total = 0;
        for (const Entry& e : m_entries) {
            TreeSourceType type = TreeSourceType::Text;
            qint64 added = 0;
            const QString& text = e.value.text();
            if (e.value.isStack()) {
                type = TreeSourceType::Level;
                // A nested level that failed to convert leaves an empty value.
                const QByteArray nested = e.value.stack()->GetTreeSource();
                if (!nested.isEmpty())
                    added = values.AddString(nested);
            } else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                type = TreeSourceType::False;
            } else if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                type = TreeSourceType::True;
            } else if (isNumeric(text)) {
                const double number = text.toDouble();
                if (number != std::floor(number)) {
                    type = TreeSourceType::Fraction;
                    added = values.AddInteger(leadingInteger(text));
                } else if (number >= 0 && number <= ByteMax) {
                    type = TreeSourceType::Byte;
                    added = values.AddByte(static_cast<quint8>(number));
                } else {
                    type = TreeSourceType::Integer;
                    added = values.AddInteger(leadingInteger(text));
                }
            } else {
                added = values.AddUTF8(text);
            }
            // A running end offset: a value starts where the preceding record's ends, or at 0 for
            // the first, and an equal offset means no bytes.
            total += static_cast<quint32>(added);
            index.AddUInt32(total);
            index.AddByte(static_cast<quint8>(type));
            index.AddPString(e.key.toUtf8());
        }
        // The index is complete only now, so its length can go first; the values then start at 4
        // plus that length.
        KDataMemoryBlock result(0);
        result.AddUInt32(static_cast<quint32>(index.Len()));
        result.AddString(index.Get());
        result.AddString(values.Get());
        return result.Get();
    });
}

} // namespace kestovan
