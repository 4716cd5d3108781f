#include "stand-ins/kcontrol/PreferenceStore.h"

#include "common/KeptFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace kestovan::kcontrol {
namespace {

constexpr char FieldSeparator = '\x1c';
constexpr char SubFieldSeparator = '\x1d';
constexpr QLatin1String RecordsKey("records");

} // namespace

PreferenceStore::PreferenceStore(QString file, int basePort)
    : m_file(std::move(file)), m_basePort(basePort)
{
}

bool PreferenceStore::load(QString* error)
{
    m_records.clear();
    m_unreadable.clear();
    ReadFault fault = ReadFault::Unopenable;
    const std::optional<QByteArray> content = readKeptFile(m_file, &fault);
    if (!content) {
        if (fault == ReadFault::Missing)
            return true;
        *error = m_unreadable = readFaultText(fault);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*content, &parseError);
    if (!document.isObject()) {
        *error = m_unreadable = parseError.errorString();
        return false;
    }
    const QJsonObject records = document.object().value(RecordsKey).toObject();
    for (auto it = records.begin(); it != records.end(); ++it)
        m_records.insert(it.key().toUtf8().toLower(), it.value().toString());
    return true;
}

QByteArray PreferenceStore::value(const QByteArray& name) const
{
    const auto it = m_records.constFind(name.toLower());
    return it != m_records.cend() ? it->toUtf8() : defaultValue(name, m_basePort);
}

bool PreferenceStore::store(const QByteArray& name, const QByteArray& value, QString* error)
{
    if (!m_unreadable.isEmpty()) {
        *error = QStringLiteral("the records file could not be read (%1) and is left as it is")
                     .arg(m_unreadable);
        return false;
    }
    // The file is JSON text: a value that is not UTF-8 could not come back unchanged.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(value);
    if (decoder.hasError()) {
        *error = QStringLiteral("the value is not UTF-8 text");
        return false;
    }
    QHash<QByteArray, QString> records = m_records;
    records.insert(name.toLower(), text);

    QJsonObject object;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        object.insert(QString::fromUtf8(it.key()), it.value());
    const QByteArray bytes = QJsonDocument(QJsonObject{{RecordsKey, object}}).toJson();
    if (!replaceFile(m_file, bytes, error))
        return false;
    m_records = std::move(records);
    return true;
}

QByteArray PreferenceStore::defaultValue(const QByteArray& name, int basePort)
{
    const QByteArray key = name.toLower();
    if (key == "%serversetup") {
        // Internal access on, external off, both ports the server's own.
        const auto port = [basePort](int offset) { return QByteArray::number(basePort + offset); };
        return QByteArray("1") + FieldSeparator + "WG_TCP" + SubFieldSeparator + SubFieldSeparator +
               port(InternalClientPortOffset) + SubFieldSeparator + SubFieldSeparator +
               SubFieldSeparator + port(ExternalClientPortOffset) + SubFieldSeparator;
    }
    if (key == "%backup") // several times a day at 0 and 12, 14 copies, the default folder
        return QByteArray("multi") + FieldSeparator + "14" + FieldSeparator + "default" +
               FieldSeparator + "1" + FieldSeparator + "0;12;";
    if (key == "%ipfilter") // no approved addresses
        return QByteArray("0") + FieldSeparator;
    return {};
}

} // namespace kestovan::kcontrol
