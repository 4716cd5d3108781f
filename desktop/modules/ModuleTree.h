// The rows in which the module editor shows a module: one row per top-level
// group or value, and below an opened group one row per item. Built from the
// tree alone, so that a window only has to put them on screen.
#pragma once

#include "desktop/store/Stack.h"

#include <QList>
#include <QString>
#include <optional>

namespace kestovan::ModuleTree {

struct Row
{
    QString caption;
    QString value; // the text of an entry that holds one, else empty
    QString path;  // the dotted path of the row's entry in the module
    bool folder = false;
    bool bold = false;
};

// The caption of a top-level group key, in the interface language; empty for
// a key that names no group.
QString GroupToText(const QString& key);

// The top level, in the order of the module file. The settings, the module
// information and the navigation bar are groups whose contents are not shown.
QList<Row> TopRows(const Stack& module);

// The rows below the folder row at `path`; none when it names no group.
QList<Row> ChildRows(const Stack& module, const QString& path);

// The one row of the entry at `path`, as TopRows or ChildRows give it; none
// when there is no such entry.
std::optional<Row> RowAt(const Stack& module, const QString& path);

} // namespace kestovan::ModuleTree
