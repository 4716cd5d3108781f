/*
 * Parses the application's JSON description once, then turns a list or sub-list into a table name
 * and a definition string in the form that ColumnReconciler::UpdateFields splits again on ";" and
 * ",". The accessors read m_root afresh on each call and keep no other state, so their order does
 * not matter. Unsuitable text takes one of two routes: the table builders note it in refused and
 * still return a definition, while requireSqlName throws. A caller therefore has to look at
 * refused before it uses the definition.
 */
#include "desktop/servers/ApplicationDefinition.h"

#include "common/Errors.h"
#include "desktop/servers/SchemaTables.h"

namespace kestovan {

namespace {

// Longer names would be cut short by the cluster, and two of them could meet.
constexpr qsizetype MaxSqlNameLength = 63;

// A definition string has no escape for its separators: a type such as "text;X,int" would be read
// back as a second column X.
bool hasSeparator(const QString& text)
{
    return text.contains(QLatin1Char(',')) || text.contains(QLatin1Char(';'));
}

} // namespace

// The parentheses around the parsed value matter: with braces the JSON library can take it as a
// one-element array, and the lookup of "field" would then throw.
ApplicationDefinition::ApplicationDefinition(const QString& text)
    : m_root(Json::parse(text.toStdString()))
{
}

bool ApplicationDefinition::isSqlName(const QString& name)
{
    // Only ASCII characters get through the loop below, so for a name that passes, this count of
    // UTF-16 units is also its length in bytes, which is what the cluster limits.
    if (name.isEmpty() || name.size() > MaxSqlNameLength)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // QChar::isLetterOrNumber would not do here, as it also takes letters outside ASCII. A
        // leading digit passes; the table and column names built below put "L_" or "F_" before the
        // id.
        const bool sound = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                           (u >= u'0' && u <= u'9') || u == u'_';
        if (!sound)
            return false;
    }
    return true;
}

void ApplicationDefinition::requireSqlName(const QString& name)
{
    if (!isSqlName(name))
        throw Error(ErrorKind::UnsupportedFormat,
                    QStringLiteral("name refused in a statement: ") + name);
}

QString ApplicationDefinition::text(const Json& node)
{
    if (node.is_string())
        return QString::fromStdString(node.get<std::string>());
    // Without this case a null would come out of dump as the word "null".
    if (node.is_null())
        return {};
    if (node.is_structured())
        throw Error(ErrorKind::TypeMismatch,
                    QStringLiteral("a text was expected: ") + QString::fromStdString(node.dump()));
    return QString::fromStdString(node.dump());
}

const ApplicationDefinition::Json& ApplicationDefinition::lists() const
{
    return m_root.at("field");
}

const ApplicationDefinition::Json& ApplicationDefinition::list(int index) const
{
    // A negative index turns into a huge size_t, so at() throws for it just as it does for one
    // past the end.
    return lists().at(static_cast<size_t>(index));
}

int ApplicationDefinition::listCount() const
{
    return static_cast<int>(lists().size());
}

QString ApplicationDefinition::listId(int list) const
{
    return text(this->list(list).at("list"));
}

int ApplicationDefinition::subListCount(int list) const
{
    const Json& entry = this->list(list);
    const auto sub = entry.find("sub");
    return sub == entry.end() ? 0 : static_cast<int>(sub->size());
}

QString ApplicationDefinition::subListId(int list, int subList) const
{
    return text(this->list(list).at("sub").at(static_cast<size_t>(subList)).at("obj").at("id"));
}

// Builds "F_<id>,<type>;" per field. Id 7 of type "curr" gives "F_7,curr;F_7_C,byte;", which
// UpdateFields makes a bigint and a smallint column. The text goes on growing after a refusal, and
// a refusal that is already set is kept, so the caller's own finding about the table id is not
// overwritten.
void ApplicationDefinition::appendFields(const Json& fields, QString& definition, QString& refused)
{
    for (const Json& field : fields) {
        const QString id = text(field.at("obj").at("id"));
        const QString type = text(field.at("type"));
        if (refused.isEmpty() && !isSqlName(id))
            refused = id;
        if (refused.isEmpty() && hasSeparator(type))
            refused = type;
        const QString name = QStringLiteral("F_") + id;
        if (type.compare(QLatin1String("conn"), Qt::CaseInsensitive) == 0) {
            const QString pointer = text(field.at("pointer"));
            if (refused.isEmpty() && hasSeparator(pointer))
                refused = pointer;
            // The pointer is a third part of the entry. UpdateFields reads the first two parts, so
            // it does not alter the column.
            definition +=
                name + QLatin1Char(',') + type + QLatin1Char(',') + pointer + QLatin1Char(';');
        } else if (type.compare(QLatin1String("curr"), Qt::CaseInsensitive) == 0) {
            // An amount carries its currency in a column of its own beside it.
            definition += name + QLatin1Char(',') + type + QLatin1Char(';') + name +
                          QStringLiteral("_C,byte;");
        } else {
            definition += name + QLatin1Char(',') + type + QLatin1Char(';');
        }
    }
}

ApplicationDefinition::TableDefinition ApplicationDefinition::listTable(int list) const
{
    TableDefinition table;
    const QString id = listId(list);
    if (!isSqlName(id))
        table.refused = id;
    table.name = QStringLiteral("L_") + id;
    table.definition = schema::definitionString(schema::documentColumns());
    appendFields(this->list(list).at("main").at("field"), table.definition, table.refused);
    return table;
}

ApplicationDefinition::TableDefinition ApplicationDefinition::subListTable(int list,
                                                                           int subList) const
{
    TableDefinition table;
    const QString id = listId(list);
    const QString subId = subListId(list, subList);
    for (const QString& name : {id, subId}) {
        if (table.refused.isEmpty() && !isSqlName(name))
            table.refused = name;
    }
    // List 12 with sub-list 3 becomes "L_12_3".
    table.name = QStringLiteral("L_") + id + QLatin1Char('_') + subId;
    table.definition = schema::definitionString(schema::subListColumns());
    appendFields(this->list(list).at("sub").at(static_cast<size_t>(subList)).at("field"),
                 table.definition, table.refused);
    return table;
}

// The loop runs to the end on purpose, as a later entry with the same identifier replaces an
// earlier one. The result points into m_root, so it must not outlive this object; it is null when
// nothing matches.
const ApplicationDefinition::Json* ApplicationDefinition::lastList(const QString& listId) const
{
    const Json* found = nullptr;
    for (const Json& entry : lists()) {
        if (text(entry.at("list")).compare(listId, Qt::CaseInsensitive) == 0)
            found = &entry;
    }
    return found;
}

} // namespace kestovan
