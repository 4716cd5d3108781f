// The rules of the server configuration files and system.conf: one
// "key:value" setting per line, cut at the first colon, keys compared without
// regard to case, and the order in which a folder's files are read.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestovan::KMonitor::ConfigurationFile {

inline constexpr auto Suffix = ".conf";
inline constexpr auto SystemFile = "system.conf";
inline constexpr auto MonitorFile = "Monitor.conf";
// Set in a server file while its server is being made; taken out once the
// server is whole, so a file without it is a whole server's.
inline constexpr auto IncompleteKey = "incomplete";

struct Setting
{
    QString key;   // empty for a line without a colon
    QString value; // unchanged: blanks and further colons stay
};

// One line cut at its first colon.
Setting split(const QString& line);

// The lines of a file's content. A line feed ends a line, a carriage return
// before it is dropped; an empty file is one empty line, so that it is read
// like a file with nothing set.
QStringList lines(const QByteArray& content);

// True when the key is `name`, whatever the case of its letters.
bool is(const QString& key, const char* name);
// A flag is set only when its value is "true", in any case.
bool flag(const QString& value);
// The number the value begins with, any fraction dropped; 0 for none.
qint64 number(const QString& value);

enum class Kind
{
    Server, // <ID>.conf
    System, // system.conf
    Other,  // Monitor.conf and everything else
};
Kind kindOf(const QString& fileName);

// The files of a folder, oldest first. A file's creation time is the earlier
// of its birth and its last modification, so that a file replaced by an
// atomic rename keeps its place. ".DS_Store" is left out.
QList<QFileInfo> byCreation(const QString& folder);

// The identifier as a file name "<ID>.conf" inside `folder`; empty when the
// identifier would name anything else (a path, "..", an empty name).
QString serverFile(const QString& folder, const QString& id);

} // namespace kestovan::KMonitor::ConfigurationFile
