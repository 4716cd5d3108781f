/*
 * Turns the application definition's text and the JSON files of the modules folder into list
 * definitions and gives them one by one to a UuidEngine, which does the database work. Repair and
 * conversion go through the same two loops and differ in the ListPass they hand on and in the
 * progress they show. The overall bar gets its maximum while the definition is repaired and the
 * module walk counts on from there, so in a repair the definition comes first.
 */
#include "desktop/convert/UuidPasses.h"

#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "desktop/store/JSON.h"

#include <QDir>
#include <QFileInfo>

namespace kestovan {

namespace {

// The repair's overall bar: the application definition, each item of the
// module folder, and the file links.
constexpr qint64 OverallStepsBesideModules = 2;

// Serves both the overall bar's maximum and the module walk, so the two count the same kinds of
// entries, subfolders and hidden files included. A folder that does not exist gives an empty list.
QFileInfoList folderItems(const QString& folder)
{
    // Items of any kind, in the order of the listing.
    return QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

// Why a module file gave no bytes.
QString unreadable(JSON::FileFault fault)
{
    // There is no default case, so a compiler can warn when FileFault gains a value; a fault
    // without a text of its own ends at the general one below.
    switch (fault) {
    case JSON::FileFault::Missing:
        return QStringLiteral("no such file");
    case JSON::FileFault::NotRegular:
        return QStringLiteral("no regular file");
    case JSON::FileFault::TooLarge:
        return QStringLiteral("larger than %1 MB").arg(JSON::MaxFileSize / (1024 * 1024));
    case JSON::FileFault::Unopenable:
        break;
    }
    return QStringLiteral("the file cannot be read");
}

} // namespace

UuidPasses::UuidPasses(ConnectionSettings database, QString dataPath, QString appDef,
                       UuidProgress& progress, Log log, const std::atomic<bool>* cancel)
    : m_database(std::move(database)), m_dataPath(std::move(dataPath)), m_appDef(std::move(appDef)),
      m_progress(progress), m_log(std::move(log)), m_cancel(cancel)
{
}

QString UuidPasses::modulesFolder() const
{
    return paths::childNoCase(m_dataPath, QStringLiteral("Modules"));
}

void UuidPasses::connect(DatabaseConnection& db) const
{
    if (!db.connect())
        throw Error(ErrorKind::Other, QStringLiteral("The connection failed. ") +
                                          db.settings().database + QStringLiteral(": ") +
                                          db.errorMessage());
}

void UuidPasses::finduuid()
{
    m_progress.setModuleName(QStringLiteral("Appdef"));
    appDefinitionPass(ListPass::AppDefRepair);
}

void UuidPasses::adduuid()
{
    appDefinitionPass(ListPass::AppDefFill);
}

void UuidPasses::appDefinitionPass(ListPass pass)
{
    // With exceptions switched off, a syntax error gives a discarded value, which becomes an Error
    // before any connection is opened.
    JSON::Node document = JSON::Node::parse(m_appDef.toStdString(), nullptr, false);
    if (document.is_discarded())
        throw Error(ErrorKind::UnsupportedFormat,
                    QStringLiteral("the application definition is no JSON document"));
    const std::vector<ListDefinition> lists = listDefinitions(document, ListNaming::ListMember);
    m_progress.tables.max = static_cast<qint64>(lists.size());
    if (pass == ListPass::AppDefRepair) {
        // With 5 items in the folder the maximum is 7: the definition stands at 1, the items take
        // 2 to 6, and 7 is left for the file links.
        m_progress.overall.max = folderItems(modulesFolder()).size() + OverallStepsBesideModules;
        m_progress.overall.value = 1;
    }
    DatabaseConnection db(m_database);
    connect(db);
    // The engine keeps a reference to db, so db is declared first and outlives it.
    UuidEngine engine(db, m_progress, m_log, m_cancel);
    for (size_t i = 0; i < lists.size(); ++i) {
        m_progress.tables.value = static_cast<qint64>(i);
        m_progress.changed();
        // An Error from the third list ends the loop, but the first two lists are transactions of
        // their own and stay written.
        engine.fillList(lists[i], pass);
    }
}

void UuidPasses::finduuidModule()
{
    moduleWalk(ListPass::ModuleRepair, Walk::Repair);
}

void UuidPasses::adduuidModule()
{
    moduleWalk(ListPass::ModuleFill, Walk::Conversion);
}

void UuidPasses::moduleWalk(ListPass pass, Walk walk)
{
    // Not connected yet: the connection is opened at the first file that holds list definitions,
    // and the later files share it and its engine. A folder without such a file costs no
    // connection.
    DatabaseConnection db(m_database);
    std::optional<UuidEngine> engine;
    const QFileInfoList items = folderItems(modulesFolder());
    for (qsizetype k = 1; k <= items.size(); ++k) {
        const QFileInfo& item = items[k - 1];
        // Moved ahead of the checks below, so that entries passed over count as well. The first
        // item shows 2, because 1 belongs to the application definition.
        if (walk == Walk::Repair)
            m_progress.overall.value = k + 1;
        // A link whose target is gone does not exist for QFileInfo. The name need only contain
        // ".json", so "a.json.bak" is read too.
        if (!item.exists() ||
            !item.fileName().contains(QLatin1String(".json"), Qt::CaseInsensitive))
            continue;
        if (walk == Walk::Repair)
            m_progress.setModuleName(item.fileName());
        // The message as it stands, and on a line of its own the file and why.
        const auto inaccessible = [&](const QString& reason) {
            m_log(QStringLiteral("Error accessing file."));
            m_log(QDir::toNativeSeparators(item.filePath()) + QStringLiteral(": ") + reason);
        };
        if (item.isDir()) {
            inaccessible(QStringLiteral("a folder, not a file"));
            continue;
        }
        // Read as the module editor reads it: a FIFO would block the pass for
        // good, a link to a device would be read until memory ran out, and a
        // wide object must not cost the square of its width.
        JSON::FileFault fault = JSON::FileFault::Missing;
        const std::optional<QByteArray> text = JSON::ReadFile(item.filePath(), &fault);
        if (!text) {
            inaccessible(unreadable(fault));
            continue;
        }
        const JSON::Node document =
            JSON::Parse(text->constData(), text->constData() + text->size(), false);
        if (document.is_discarded()) {
            inaccessible(QStringLiteral("no JSON document"));
            continue;
        }
        // A JSON document without list definitions is no fault and leaves no line in the log.
        if (!hasListDefinitions(document))
            continue;
        const std::vector<ListDefinition> lists =
            listDefinitions(document, ListNaming::ListOrObjectId);
        m_progress.tables.max = static_cast<qint64>(lists.size());
        m_progress.tables.value = 0;
        if (!engine) {
            connect(db);
            engine.emplace(db, m_progress, m_log, m_cancel);
        }
        for (size_t i = 0; i < lists.size(); ++i) {
            m_progress.tables.value = static_cast<qint64>(i);
            m_progress.changed();
            engine->fillList(lists[i], pass);
        }
    }
}

void UuidPasses::backwardsfileuuidsearch()
{
    m_progress.setModuleName(QStringLiteral("backwards search files"));
    DatabaseConnection db(m_database);
    connect(db);
    UuidEngine(db, m_progress, m_log, m_cancel).linkFilesBackward();
}

} // namespace kestovan
