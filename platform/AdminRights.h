// Running one program with administrator rights. On this system that is pkexec,
// which asks the user for an administrator's password; without pkexec the
// request counts as refused. An argument list is passed, never a shell line.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace kestovan::platform {

class AdminRights
{
public:
    struct Result
    {
        bool granted = false; // false: refused, cancelled or no way to ask
        int exitCode = -1;    // the program's exit status when granted
    };

    virtual ~AdminRights() = default;
    virtual Result run(const QString& program, const QStringList& arguments) = 0;
};

// The service in force; tests install their own to see what was asked.
AdminRights& adminRights();
void setAdminRights(std::unique_ptr<AdminRights> rights);

} // namespace kestovan::platform
