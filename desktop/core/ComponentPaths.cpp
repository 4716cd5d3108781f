#include "desktop/core/ComponentPaths.h"

#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>

namespace kestovan::HandleModule {

QString MaskPath(const QString& path)
{
    return guarded("HandleModule.MaskPath", [&]() -> QString {
        if (path.contains(QLatin1Char(' ')) || path.startsWith(QLatin1Char('"')))
            return QLatin1Char('"') + path + QLatin1Char('"');
        return path;
    });
}

QString GetMaskComponentItem(const QString& name)
{
    return guarded("HandleModule.GetMaskComponentItem", [&]() -> QString {
        const QString components = BuilderModule::ComponentsFolder;
        auto fail = [](const QString& message) {
            dialogs().Message(message);
            return QString();
        };
        if (components.isEmpty())
            return fail(QStringLiteral("Error: ComponentsFolder=nil!"));
        const QString native = QDir::toNativeSeparators(components);
        if (!QFileInfo(components).isDir())
            return fail(QStringLiteral("Error: ComponentsFolder.Exists=false (") + native +
                        QLatin1Char(')'));
        const bool control =
            name.compare(QLatin1String("kestovan-control"), Qt::CaseInsensitive) == 0;
        const QString folder =
            paths::childNoCase(components, control ? QStringLiteral("control") : name);
        const QString shown = native + QLatin1Char('/') + name + QStringLiteral(" )");
        if (!QFileInfo(folder).isDir())
            return fail(QStringLiteral("Error: Subfolder /") + name +
                        QStringLiteral(" not exists! (") + shown);
        const QString program = paths::childNoCase(folder, name);
        if (!QFileInfo::exists(program))
            return fail(QStringLiteral("Error: File /") + name + QStringLiteral(" not exists! (") +
                        shown);
        return MaskPath(program);
    });
}

} // namespace kestovan::HandleModule

namespace kestovan::Process {

bool Alive(qint64 pid)
{
    return guarded("Process.Alive", [&] { return platform::process::alive(pid); });
}

} // namespace kestovan::Process
