// A path's backslash-escaped shell form, in which "datapath" is stored: every
// character that a POSIX shell would treat specially gets a backslash before it.
// Letters beyond ASCII stay as they are.
#pragma once

#include <QString>

namespace kestovan {

QString toShellForm(const QString& path);
// Drops each escaping backslash; a trailing lone backslash is kept.
QString fromShellForm(const QString& text);

} // namespace kestovan
