#include "platform/AdminRights.h"

#include <QProcess>
#include <QStandardPaths>

namespace kestovan::platform {
namespace {

class PkexecRights final : public AdminRights
{
public:
    Result run(const QString& program, const QStringList& arguments) override
    {
        const QString pkexec = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
        if (pkexec.isEmpty())
            return {};
        QProcess process;
        process.start(pkexec, QStringList{program} + arguments);
        if (!process.waitForStarted() || !process.waitForFinished(-1))
            return {};
        // pkexec reports a refused or dismissed request as 126 or 127.
        const int code = process.exitCode();
        if (process.exitStatus() != QProcess::NormalExit || code == 126 || code == 127)
            return {};
        return {true, code};
    }
};

std::unique_ptr<AdminRights>& current()
{
    static std::unique_ptr<AdminRights> rights = std::make_unique<PkexecRights>();
    return rights;
}

} // namespace

AdminRights& adminRights()
{
    return *current();
}

void setAdminRights(std::unique_ptr<AdminRights> rights)
{
    current() = rights ? std::move(rights) : std::make_unique<PkexecRights>();
}

} // namespace kestovan::platform
