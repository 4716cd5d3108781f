// The supervisor's settings. It has no configuration file: everything comes
// from the command line that the administration application writes, and every
// port is a fixed offset from the one base port it is given.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kestovan::control {

inline constexpr int DefaultBasePort = 9700;
inline constexpr int DefaultTryCounter = 5;
inline constexpr auto Version = "0.1.0 alpha";

// Offsets from the base port.
inline constexpr int MonitorPortOffset = 2; // the administration application listens here
inline constexpr int SocketPortOffset = 10;
inline constexpr int ApiPortOffset = 20;
inline constexpr int FilesPortOffset = 30;
inline constexpr int MailPortOffset = 40;
inline constexpr int PostgresPortOffset = 90;

struct Preferences
{
    int baseport = DefaultBasePort;
    bool startapi = true;
    bool startproxy = false;
    bool startsocket = true;
    bool startpostgres = true;
    bool startmail = true;
    bool startfiles = true;
    QString developermode = QStringLiteral("pro");
    int tryCounter = DefaultTryCounter;

    quint16 controlPort() const { return port(0); }
    quint16 monitorPort() const { return port(MonitorPortOffset); }
    quint16 socketPort() const { return port(SocketPortOffset); }
    quint16 apiPort() const { return port(ApiPortOffset); }
    quint16 filesPort() const { return port(FilesPortOffset); }
    quint16 mailPort() const { return port(MailPortOffset); }
    quint16 postgresPort() const { return port(PostgresPortOffset); }

private:
    quint16 port(int offset) const { return static_cast<quint16>(baseport + offset); }
};

struct ParsedOptions
{
    std::optional<Preferences> preferences; // none: print the usage text and end with code 2
    QString error; // why, when the options were refused; empty for a help request
};

// Reads options written "-name=value", "--name=value", "-name value" (not for
// switches) or "-switch" alone (true). Reading stops at the first argument that
// is not an option.
ParsedOptions parseOptions(const QStringList& arguments);

// Every option with its type, help text and default.
QString usageText();

// The lines printed at start: name, version, developer mode, ports and switches.
QStringList bannerLines(const Preferences& preferences, const QString& environmentMode);

} // namespace kestovan::control
