#include "preferences/Preferences.h"

#include <array>
#include <variant>

namespace kestovan::control {

namespace {

// The highest base port whose derived ports still fit into a port number.
constexpr int HighestBasePort = 65535 - PostgresPortOffset;

enum class Kind
{
    Integer,
    Switch,
    Text,
};

struct Option
{
    const char* name;
    Kind kind;
    const char* help;
    std::variant<int Preferences::*, bool Preferences::*, QString Preferences::*> field;
};

const std::array<Option, 9> Options{{
    {"baseport", Kind::Integer, "baserport for control to start everything",
     &Preferences::baseport},
    {"startapi", Kind::Switch, "start api process", &Preferences::startapi},
    {"startproxy", Kind::Switch, "start proxy process", &Preferences::startproxy},
    {"startsocket", Kind::Switch, "start socket process", &Preferences::startsocket},
    {"startpostgres", Kind::Switch, "start postgres process", &Preferences::startpostgres},
    {"startmail", Kind::Switch, "start mail process", &Preferences::startmail},
    {"startfiles", Kind::Switch, "start file process", &Preferences::startfiles},
    {"devmode", Kind::Text, "start in developer mode", &Preferences::developermode},
    {"tryCounter", Kind::Integer, "counter for restart process", &Preferences::tryCounter},
}};

const Option* findOption(const QString& name)
{
    for (const Option& option : Options) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

std::optional<bool> switchValue(const QString& text)
{
    static const QStringList yes{"1", "t", "T", "TRUE", "true", "True"};
    static const QStringList no{"0", "f", "F", "FALSE", "false", "False"};
    if (yes.contains(text))
        return true;
    if (no.contains(text))
        return false;
    return std::nullopt;
}

QString defaultText(const Option& option)
{
    const Preferences defaults;
    return std::visit(
        [&](auto field) -> QString {
            const auto& value = defaults.*field;
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>)
                return value ? QStringLiteral("true") : QStringLiteral("false");
            else if constexpr (std::is_same_v<Value, int>)
                return QString::number(value);
            else
                return QLatin1Char('"') + value + QLatin1Char('"');
        },
        option.field);
}

// Stores the text of one option; an error text when it does not fit the option.
QString store(Preferences& preferences, const Option& option, const QString& text)
{
    const QString name = QLatin1Char('-') + QLatin1String(option.name);
    switch (option.kind) {
    case Kind::Switch: {
        const auto value = switchValue(text);
        if (!value)
            return QStringLiteral("invalid boolean value \"%1\" for %2").arg(text, name);
        preferences.*std::get<bool Preferences::*>(option.field) = *value;
        return {};
    }
    case Kind::Integer: {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (!ok)
            return QStringLiteral("invalid value \"%1\" for %2").arg(text, name);
        preferences.*std::get<int Preferences::*>(option.field) = value;
        return {};
    }
    case Kind::Text:
        preferences.*std::get<QString Preferences::*>(option.field) = text;
        return {};
    }
    return {};
}

} // namespace

ParsedOptions parseOptions(const QStringList& arguments)
{
    Preferences preferences;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.size() < 2 || !argument.startsWith(QLatin1Char('-')))
            break;
        if (argument == QLatin1String("--"))
            break;
        QString body = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
        if (body.isEmpty() || body.startsWith(QLatin1Char('-')) ||
            body.startsWith(QLatin1Char('=')))
            return {std::nullopt, QStringLiteral("bad option syntax: %1").arg(argument)};

        const qsizetype equals = body.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? body : body.left(equals);
        std::optional<QString> value;
        if (equals >= 0)
            value = body.mid(equals + 1);

        const Option* option = findOption(name);
        if (!option) {
            if (name == QLatin1String("h") || name == QLatin1String("help"))
                return {std::nullopt, {}};
            return {std::nullopt, QStringLiteral("option provided but not defined: -%1").arg(name)};
        }
        if (!value) {
            if (option->kind == Kind::Switch) {
                value = QStringLiteral("true");
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return {std::nullopt, QStringLiteral("option needs an argument: -%1").arg(name)};
            }
        }
        const QString error = store(preferences, *option, *value);
        if (!error.isEmpty())
            return {std::nullopt, error};
    }
    if (preferences.baseport < 1 || preferences.baseport > HighestBasePort) {
        return {std::nullopt,
                QStringLiteral("invalid value \"%1\" for -baseport: it must lie between 1 and %2")
                    .arg(preferences.baseport)
                    .arg(HighestBasePort)};
    }
    return {preferences, {}};
}

QString usageText()
{
    QString text = QStringLiteral("Usage of kestovan-control:\n");
    for (const Option& option : Options) {
        const char* type = option.kind == Kind::Integer ? " int"
                           : option.kind == Kind::Text  ? " string"
                                                        : "";
        text += QStringLiteral("  -%1%2\n    \t%3 (default %4)\n")
                    .arg(QLatin1String(option.name), QLatin1String(type),
                         QLatin1String(option.help), defaultText(option));
    }
    return text;
}

QStringList bannerLines(const Preferences& p, const QString& environmentMode)
{
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    QStringList lines{QStringLiteral("Kestovan-Control"),
                      QStringLiteral("version ==>  %1").arg(QLatin1String(Version))};
    if (environmentMode == QLatin1String("dev") || p.developermode == QLatin1String("dev"))
        lines << QStringLiteral("developermode on");
    lines << QStringLiteral("Control Port: %1").arg(p.controlPort())
          << QStringLiteral("Socket Port: %1").arg(p.socketPort())
          << QStringLiteral("Api Port: %1").arg(p.apiPort())
          << QStringLiteral("Mail Port: %1").arg(p.mailPort())
          << QStringLiteral("Files Port: %1").arg(p.filesPort())
          << QStringLiteral("Postgres Port: %1").arg(p.postgresPort())
          << QStringLiteral("start Mail %1").arg(flag(p.startmail))
          << QStringLiteral("start Socket %1").arg(flag(p.startsocket))
          << QStringLiteral("start Api %1").arg(flag(p.startapi))
          << QStringLiteral("start files %1").arg(flag(p.startfiles))
          << QStringLiteral("start Postgres %1").arg(flag(p.startpostgres));
    return lines;
}

} // namespace kestovan::control
