/*
 * Holds the fixed database layout as constant arrays and hands out views of them, without copying.
 * SchemaBuilder walks the same arrays to create tables and to find what is missing, so one entry
 * here serves both. Types are definition words, not SQL; definitionString joins them with the
 * names into the text that the column reconciler converts.
 */
#include "desktop/servers/SchemaTables.h"

namespace kestovan::schema {

namespace {

constexpr Column MaxId[] = {{"OBJECT", "ascii"}, {"ID", "ulong"}};

// Further user columns, such as PASSHASH, AVATAR and DBID, are not part of this array:
// SchemaBuilder::UpdateStructureNew adds them afterwards, and missingParts lists them separately.
constexpr Column UserList[] = {
    {"USERID", "ulong"},
    {"GROUPID", "ulong"},
    {"TYPE", "char"},
    {"NAME", "char"},
    {"INITIALS", "char"},
    {"PASSW", "ascii"},
    {"ADMPASSW", "ascii"},
    {"AUTHORITY", "text"},
    {"ADMLEVEL", "byte"},
    {"MODE", "byte"},
    {"COMPANY", "byte"},
    {"DEPARTMENT", "ulong"},
    {"DEFAULTCOMPANY", "byte"},
    {"DEFAULTALLDOC", "bool"},
    {"GENERAL", "char"},
    {"START", "ascii"},
    {"EMAIL", "text"},
    {"FAVORITES", "text"},
    {"SIGNATURE", "text"},
    {"FKEY", "char"},
    {"TOOLBAR", "char"},
    {"FOLDER", "text"},
    {"FILTER", "text"},
    {"SYNC", "text"},
    {"LASTSYNCADR", "timestamp"},
    {"LASTSYNCCAL", "timestamp"},
    {"LASTSYNCDEVICE", "text"},
    {"LASTCOMPANY", "byte"},
};

constexpr Column Constant[] = {
    {"NAME", "char"}, {"ID", "ulong"}, {"CONTENT", "text"}, {"CUSTOM", "bool"}};

constexpr Column Counter[] = {
    {"COUNTERID", "ascii"}, {"CONTENT", "int"}, {"COMPANY", "byte"}, {"PERIOD", "int"}};

constexpr Column Account[] = {{"ID", "ulong"},  {"ACCOUNTID", "int"}, {"TYPE", "char"},
                              {"NAME", "char"}, {"TAXMODE", "ascii"}, {"AUTOMATICACCOUNT", "bool"}};

constexpr Column Note[] = {{"ID", "ulong"},     {"USERID", "ulong"},      {"TOFILE", "char"},
                           {"TODOC", "ulong"},  {"TYPE", "byte"},         {"COLOR", "byte"},
                           {"CONTENT", "text"}, {"CREDATE", "timestamp"}, {"STATE", "byte"},
                           {"TRASHED", "bool"}};

constexpr Column TextModule[] = {{"ID", "ulong"}, {"SHORTCUT", "char"}, {"CONTENT", "text"}};

constexpr Column FolderItem[] = {{"FOLDERID", "ulong"}, {"TYPE", "byte"}, {"CONTENT", "longascii"}};

// The named index received_idx is built on MSGID, so renaming that column means changing the index
// statement too.
constexpr Column Received[] = {{"MSGID", "char"},    {"UIDBOX", "char"},      {"IMAPUID", "ulong"},
                               {"IMAPBOX", "char"},  {"ACCOUNTNAME", "char"}, {"SAVED", "bool"},
                               {"ATTEMPT", "ulong"}, {"FILENAME", "char"}};

constexpr Column KsBackup[] = {
    {"FILENAME", "char"}, {"PARENTFOLDER", "char"}, {"LATESTBACKUP", "bool"}};

// The table also gets a TYPE column with the default 'mail', added later by
// SchemaBuilder::UpdateStructureNew.
constexpr Column Files[] = {
    {"FILEID", "ulong"},   {"PARENT", "ulong"},      {"LIST", "char"},
    {"PATHYEAR", "char"},  {"PATHMONTH", "char"},    {"PATHDAY", "char"},
    {"PATHCOUNT", "char"}, {"FILENAME", "char"},     {"FORMERFILENAME", "char"},
    {"CREATOR", "ulong"},  {"CREDATE", "timestamp"}, {"LASTMOD", "timestamp"}};

constexpr Column ImapTasks[] = {{"TASKID", "ulong"}, {"TODO", "ulong"},   {"OBJECTID", "ulong"},
                                {"BOXNUM", "ulong"}, {"BOXNAME", "char"}, {"INDEX", "ulong"},
                                {"UID", "ulong"},    {"DOCID", "ulong"},  {"SOURCE", "char"}};

constexpr Column Query[] = {{"ID", "ulong"},       {"TYPE", "char"},     {"NAME", "char"},
                            {"USERID", "ulong"},   {"PRIVATE", "ulong"}, {"LIST", "char"},
                            {"DEFINITION", "char"}};

constexpr Column Lock[] = {{"LIST", "char"}, {"DOCID", "ulong"}, {"USERID", "ulong"}};

// An array above takes effect only through its entry here. The names go unquoted into SQL, so
// PostgreSQL stores MAXID as maxid, and a reserved word would not work as a table name.
constexpr Table SystemTables[] = {
    {"MAXID", MaxId},           {"USERLIST", UserList},
    {"CONSTANT", Constant},     {"COUNTER", Counter},
    {"ACCOUNT", Account},       {"NOTE", Note},
    {"TEXTMODULE", TextModule}, {"FOLDERITEM", FolderItem},
    {"RECEIVED", Received},     {"KSBACKUP", KsBackup},
    {"FILES", Files},           {"IMAPTASKS", ImapTasks},
    {"QUERY", Query},           {"LOCK", Lock},
};

// Some of these columns carry named indexes on certain lists, for example COMPANY on L_259 and
// DOCTYPE on L_256. The id and attuid columns are not listed because UpdateStructureNew adds them.
constexpr Column DocumentColumns[] = {
    {"DOCID", "ulong"},         {"DOCTYPE", "char"},       {"DOCINFO", "docinfo"},
    {"DOCLANGUAGE", "char"},    {"CREATOR", "ulong"},      {"CREDATE", "timestamp"},
    {"MODDATE", "timestamp"},   {"FOLLOWUP", "timestamp"}, {"COMPANY", "byte"},
    {"DEPARTMENT", "ulong"},    {"USERID", "ulong"},       {"PRIVATE", "ulong"},
    {"CHILDS", "bool"},         {"ATTACHMENT", "bool"},    {"ATTINFO", "text"},
    {"ATTID", "ulong"},         {"PRIORITY", "byte"},      {"COLOR", "byte"},
    {"STATE", "byte"},          {"LOCKED", "byte"},        {"APPROVAL", "byte"},
    {"APPROVALBY", "ulong"},    {"MAIL", "byte"},          {"COMMENTS", "byte"},
    {"INREPLYTO", "char"},      {"RECUR", "byte"},         {"RECURRULE", "char"},
    {"RECURDATE", "timestamp"}, {"RECURCOUNT", "ulong"},   {"RECURREF", "ulong"},
    {"DEACTIVATED", "bool"},    {"TRASHED", "bool"},
};

// LOCKED is a flag here, but a level in a list table.
constexpr Column SubListColumns[] = {
    {"PARENT", "ulong"}, {"ITEMID", "ulong"},  {"ITEMNUM", "short"}, {"ITEMLEVEL", "byte"},
    {"NUMTEXT", "char"}, {"SUBTOTAL", "bool"}, {"LOCKED", "bool"},   {"DEACTIVATED", "bool"}};

// The three texts of an entry must agree. The index is looked up by the first two, while the
// statement runs exactly as written; if it created another name, the lookup would miss it on every
// run. A changed statement under an old name does not reach databases that already have that
// index. L_259_10 is the table of sub-list 10 of list 259. The text index names its language
// configuration because PostgreSQL accepts only immutable expressions in an index.
constexpr NamedIndex NamedIndexes[] = {
    {"L_256", "L_256_f_1_idx",
     "create index L_256_f_1_idx on l_256 using gin (to_tsvector('german'::regconfig,f_1))"},
    {"L_256", "L_256_private_idx", "create index L_256_private_idx on l_256  (private)"},
    {"L_259", "L_259_company_idx", "create index L_259_company_idx on l_259 (company)"},
    {"L_259_10", "L_259_10_f_3_idx", "create index L_259_10_f_3_idx on l_259_10 (f_3)"},
    {"L_261", "L_261_company_idx", "create index L_261_company_idx on l_261 (company)"},
    {"L_264", "L_264_company_idx", "create index L_264_company_idx on l_264 (company)"},
    {"L_256", "L_256_f_11_idx", "create index L_256_f_11_idx on l_256 (f_11)"},
    {"L_269", "L_269_userid_idx", "create index L_269_userid_idx on l_269 (userid)"},
    {"L_256", "L_256_doctype_idx", "create index L_256_doctype_idx on l_256 (doctype)"},
    {"L_256", "L_256_F_76_idx", "create index L_256_F_76_idx on l_256 (f_76)"},
    {"L_259_10", "L_259_10_parent_idx", "create index L_259_10_parent_idx on l_259_10 (parent)"},
    {"L_258", "L_258_userid_idx", "create index L_258_userid_idx on l_258 (userid)"},
    {"RECEIVED", "received_idx", "create index received_idx on RECEIVED (msgid)"},
};

} // namespace

// The view points into an array that lives as long as the program, so callers may keep it. The
// same holds for the other three accessors.
std::span<const Table> systemTables()
{
    return SystemTables;
}

std::span<const Column> documentColumns()
{
    return DocumentColumns;
}

std::span<const Column> subListColumns()
{
    return SubListColumns;
}

std::span<const NamedIndex> namedIndexes()
{
    return NamedIndexes;
}

// MaxId becomes "OBJECT,ascii;ID,ulong;", with a semicolon after the last column as well. Nothing
// is escaped, so names and types must contain neither commas nor semicolons. No columns give an
// empty string.
QString definitionString(std::span<const Column> columns)
{
    QString out;
    for (const Column& c : columns)
        out += QLatin1String(c.name) + QLatin1Char(',') + QLatin1String(c.type) + QLatin1Char(';');
    return out;
}

} // namespace kestovan::schema
