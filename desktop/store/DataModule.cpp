#include "desktop/store/DataModule.h"

#include "desktop/core/HandleModule.h"

#include <QDir>
#include <QFileInfo>
#include <charconv>

namespace kestovan::DataModule {

namespace {

constexpr QLatin1String CurrentExtension(".json");
constexpr QLatin1String OlderExtensions[] = {QLatin1String(".kmod"), QLatin1String(".kex")};

// A module is a file directly in its folder: a name that would reach past
// it is refused rather than followed.
bool isPlainChildName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void requireFolder(const QString& modulesFolder)
{
    if (modulesFolder.isEmpty() || !QFileInfo(modulesFolder).isDir())
        throw Error(ErrorKind::NilObject, QStringLiteral("no Modules folder: ") + modulesFolder);
}

// Whole numbers keep all their digits, and other numbers take the shortest
// text that reads back as the same value (no exponent, so that saving sees a
// plain decimal again).
QString numberText(const JSON::Node& number)
{
    if (number.is_number_unsigned())
        return QString::number(number.get<quint64>());
    if (number.is_number_integer())
        return QString::number(number.get<qint64>());
    char buffer[512];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number.get<double>(),
                                      std::chars_format::fixed);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

} // namespace

QString SavedName(const QString& name)
{
    for (const QLatin1String extension : OlderExtensions) {
        if (name.endsWith(extension, Qt::CaseInsensitive))
            return name.chopped(extension.size()) + CurrentExtension;
    }
    return name;
}

std::shared_ptr<Stack> ReadJSONModule(const QString& modulesFolder, const QString& name, int& error)
{
    return guarded("DataModule.ReadJSONModule", [&]() -> std::shared_ptr<Stack> {
        requireFolder(modulesFolder);
        const QString file = QDir(modulesFolder).filePath(name);
        if (!isPlainChildName(name) || !QFileInfo::exists(file)) {
            error = ErrorCodes::ModuleReadFileNotFound;
            return nullptr;
        }
        qint64 loadError = 0;
        const auto document = JSON::Load(file, loadError);
        if (!document || loadError != 0)
            return nullptr;
        return convertJSONtoStack(*document);
    });
}

bool SaveModule(const QString& modulesFolder, const QString& name, const Stack& tree)
{
    return SaveJSONModule(modulesFolder, name, tree.GetJSON());
}

bool SaveJSONModule(const QString& modulesFolder, const QString& name, const JSON::Node& document)
{
    return guarded("DataModule.SaveJSONModule", [&] {
        requireFolder(modulesFolder);
        if (!isPlainChildName(name))
            throw Error(ErrorKind::Other, QStringLiteral("not a module name: ") + name);
        return JSON::Save(document, QDir(modulesFolder).filePath(SavedName(name)), true);
    });
}

bool SaveModuleAs(const QString& file, const Stack& tree)
{
    return JSON::Save(tree.GetJSON(), file, true);
}

std::shared_ptr<Stack> convertJSONtoStack(const JSON::Node& node)
{
    return guarded("DataModule.convertJSONtoStack", [&]() -> std::shared_ptr<Stack> {
        if (!node.is_object())
            throw Error(ErrorKind::TypeMismatch, QStringLiteral("a module is a JSON object"));
        auto tree = std::make_shared<Stack>();
        for (const auto& [key, member] : node.items()) {
            const QString name = QString::fromStdString(key);
            switch (member.type()) {
            case JSON::Node::value_t::object:
                tree->AddStack(name, 0, convertJSONtoStack(member));
                break;
            case JSON::Node::value_t::array:
                tree->SetJsonArray(name, QString::fromStdString(member.dump()));
                break;
            case JSON::Node::value_t::boolean:
                tree->Set(name, member.get<bool>() ? QStringLiteral("1") : QStringLiteral("0"));
                break;
            case JSON::Node::value_t::number_integer:
            case JSON::Node::value_t::number_unsigned:
            case JSON::Node::value_t::number_float:
                tree->Set(name, numberText(member));
                break;
            case JSON::Node::value_t::string:
                tree->Set(name, QString::fromStdString(member.get<std::string>()));
                break;
            case JSON::Node::value_t::null:
                tree->Set(name, QString());
                break;
            default:
                break;
            }
        }
        return tree;
    });
}

bool Valid(const QString& item)
{
    return !item.isEmpty() && QFileInfo::exists(item);
}

} // namespace kestovan::DataModule
