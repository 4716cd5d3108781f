// One level of the tree treated as a list: moving and renaming entries,
// numbered lists, searching by field or value, and per-language texts.
#include "common/LeadingNumber.h"
#include "desktop/core/HandleModule.h"
#include "desktop/store/Stack.h"

#include <algorithm>
#include <cmath>

namespace kestovan {

namespace {

// A localized text holds an error marker instead of a translation.
constexpr QLatin1String LocalizationErrorMarker("LOCERR:");
constexpr QLatin1String FallbackLanguage("en");

} // namespace

void Stack::Move(const QString& path, int direction)
{
    guarded("Stack.Move", [&] {
        if (direction != -1 && direction != 1)
            return;
        const QStringList segments = path.split(QLatin1Char('.'));
        const Place place = locate(segments, 0, false);
        if (!place.stack)
            return;
        Stack& level = *place.stack;
        const qsizetype n = static_cast<qsizetype>(level.m_entries.size());
        const qsizetype p = place.position;
        if ((direction == -1 && p <= 1) || (direction == 1 && p >= n))
            return;
        // The moved entry takes the key as the path writes it. Neighbours
        // change places, so the index needs only their two positions.
        level.m_entries[static_cast<size_t>(p - 1)].key = segments.last();
        const qsizetype first = std::min(p, p + direction);
        std::swap(level.m_entries[static_cast<size_t>(first - 1)],
                  level.m_entries[static_cast<size_t>(first)]);
        if (level.m_index)
            level.m_index->exchanged(level.m_entries, first);
    });
}

void Stack::ChangeKey(const QString& path, int level, const QString& newKey)
{
    guarded("Stack.ChangeKey", [&] {
        const Place place = locate(path.split(QLatin1Char('.')), level, false);
        if (!place.stack)
            return;
        place.stack->m_entries[static_cast<size_t>(place.position - 1)].key = newKey;
        place.stack->invalidateIndex();
    });
}

qint64 Stack::MaxKey() const
{
    return guarded("Stack.MaxKey", [&] {
        qint64 result = 0;
        for (const Entry& e : m_entries)
            result = std::max(result, leadingInteger(e.key));
        return result;
    });
}

void Stack::Renumber()
{
    guarded("Stack.Renumber", [&] {
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_entries[i].key = QString::number(i + 1);
        invalidateIndex();
    });
}

void Stack::SetList(const QString& path, const QString& text, const QString& separator)
{
    guarded("Stack.SetList", [&] {
        if (text.isEmpty())
            return;
        // Without a separator the whole text is the one part.
        QStringList parts = separator.isEmpty() ? QStringList{text} : text.split(separator);
        if (parts.last().isEmpty())
            parts.removeLast();
        for (qsizetype i = 0; i < parts.size(); ++i)
            Set(path + QLatin1Char('.') + QString::number(i + 1), parts[i]);
    });
}

QString Stack::GetList(const QString& path, const QString& separator) const
{
    return guarded("Stack.GetList", [&] {
        const auto stack = GetStack(path);
        if (!stack)
            return QString();
        QStringList texts;
        for (const Entry& e : stack->m_entries)
            texts.append(stack->Get(e.key));
        return texts.join(separator);
    });
}

std::shared_ptr<Stack> Stack::FindStack(const QString& path, const QString& field,
                                        const QString& value) const
{
    return guarded("Stack.FindStack", [&]() -> std::shared_ptr<Stack> {
        const auto stack = GetStack(path);
        if (!stack)
            return nullptr;
        for (const Entry& e : stack->m_entries) {
            if (stack->Get(e.key + QLatin1Char('.') + field).compare(value, Qt::CaseInsensitive) ==
                0)
                return stack->GetStack(e.key);
        }
        return nullptr;
    });
}

QString Stack::FindValue(const QVariant& value) const
{
    return guarded("Stack.FindValue", [&] {
        const QString wanted = stackText(value);
        for (const Entry& e : m_entries) {
            if (!e.value.isStack() && e.value.text().compare(wanted, Qt::CaseInsensitive) == 0)
                return e.key;
        }
        return QString();
    });
}

QString Stack::GetL(const QString& path, const QString& language) const
{
    return guarded("Stack.GetL", [&] {
        // A path that names a text gives that text.
        if (Has(path) && !IsStack(path))
            return Get(path);
        QString base = path.isEmpty() ? QString() : path + QLatin1Char('.');
        // A level with the entries x or v is a value record, not a translation.
        if (HasKey(base + QLatin1Char('x')) || HasKey(base + QLatin1Char('v')))
            return base;
        QString result = Get(base + language);
        if (result.isEmpty())
            result = Get(base + FallbackLanguage);
        if (result.left(LocalizationErrorMarker.size())
                .compare(LocalizationErrorMarker, Qt::CaseInsensitive) == 0)
            result = Get(path);
        return result;
    });
}

} // namespace kestovan
