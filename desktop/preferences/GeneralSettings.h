// The settings of a server that its configuration file holds for the
// administration application and that the general page edits.
#pragma once

#include <QString>

namespace kestovan {

struct GeneralSettings
{
    QString id;
    QString name;
    qint64 basePort = 0;
    QString dataPath; // shell form; empty: the identifier's folder in the shared data root
    bool autostart = false;
    bool dbrestart = false;

    bool operator==(const GeneralSettings&) const = default;
};

} // namespace kestovan
