// Rewrites a server configuration file with the settings of the general
// page. The file begins with ten lines in a fixed order — id, name,
// baseport, datapath, autostart, dbrestart, special, converted, dbversion,
// logall — and keeps every other line it held after them, in their order.
// A server of the older database version (below 110300) keeps its
// "special", "converted" and "dbversion" as they were, since only its
// conversion may mark it current; "logall" always keeps the file's value.
//
// The file is replaced atomically and keeps its place among the server
// files, which are read in the order in which they were created.
#pragma once

#include "desktop/preferences/GeneralSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestovan::ServerConfigurationFile {

// The database version from which a server counts as current.
inline constexpr int CurrentVersionFrom = 110300;
inline const QString CurrentVersion = QStringLiteral("120000");
// The version a file without "dbversion" is taken to have.
inline const QString AssumedVersion = QStringLiteral("080418");

// The lines of the new file for the old content.
QStringList lines(const QByteArray& oldContent, const GeneralSettings& settings);

// Replaces the file; on failure returns why and leaves the file as it was.
// Returns an empty text on success.
QString rewrite(const QString& path, const GeneralSettings& settings);

} // namespace kestovan::ServerConfigurationFile
