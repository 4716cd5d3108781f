#include "main/ComponentCheck.h"

#include "common/InstallPaths.h"
#include "database/Cluster.h"

#include <QDir>
#include <array>
#include <cerrno>
#include <sys/stat.h>

namespace kestovan::control {

namespace {

struct Test
{
    const char* folder; // under the components folder; none for the cluster
    const char* token;
};

// The cluster comes second, before the Postgres folder: its creation tells
// when the database programs are missing.
constexpr std::array<Test, 7> Tests{{
    {"api", "api"},
    {nullptr, "db"},
    {"mail", "mail"},
    {"Postgres", "pg"},
    {"socket", "socket"},
    {"fio", "files"},
    {"web", "web"},
}};

} // namespace

bool isMissing(const QString& path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

QByteArray checkComponents()
{
    for (const Test& test : Tests) {
        if (!test.folder) {
            if (isMissing(paths::database()) && !cluster::createDatabase())
                return test.token;
            continue;
        }
        if (isMissing(QDir(paths::components()).filePath(QLatin1String(test.folder))))
            return test.token;
    }
    return {};
}

} // namespace kestovan::control
