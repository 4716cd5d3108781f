/*
 * Fixtures that redirect process-wide state for as long as an object lives: an environment
 * variable, the administrator service and the resources folder. Each constructor applies its
 * setting, and the destructor puts the old value back or clears it. ResourcesCopy and
 * BuiltResources share one folder setting that either destructor clears, so their lifetimes must
 * not overlap. File helpers report a failed step as a test failure and carry on instead of
 * throwing.
 */
#include "tests/desktop/core/CoreTestSupport.h"

#include "desktop/core/BundleResources.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace kestovan::test {

// Both members are read before the body overwrites the variable. The flag tells a variable that
// was set to nothing from one that was not set at all, since qgetenv gives an empty value for
// both.
AwkwardSharedFolder::AwkwardSharedFolder()
    : m_previous(qgetenv("KESTOVAN_SHARED_DIR")),
      m_hadPrevious(qEnvironmentVariableIsSet("KESTOVAN_SHARED_DIR"))
{
    m_path = m_base.path() + QStringLiteral("/Shared Folder 'o\"k' $HOME");
    if (!QDir().mkpath(m_path))
        ADD_FAILURE() << "cannot make " << m_path.toStdString();
    qputenv("KESTOVAN_SHARED_DIR", m_path.toUtf8());
}

AwkwardSharedFolder::~AwkwardSharedFolder()
{
    if (m_hadPrevious)
        qputenv("KESTOVAN_SHARED_DIR", m_previous);
    else
        qunsetenv("KESTOVAN_SHARED_DIR");
}

QString AwkwardSharedFolder::installLog() const
{
    return QString::fromUtf8(readAll(root() + QStringLiteral("/Logs/KestovanServer.txt")));
}

QStringList AwkwardSharedFolder::installLogLines() const
{
    // A log ending in a line feed splits into one empty string too many: "a\nb\n" gives "a", "b"
    // and "". Only that last one is dropped, so blank lines inside the log stay. A missing log
    // gives an empty list.
    QStringList lines = installLog().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

platform::AdminRights::Result RecordingAdminRights::run(const QString& program,
                                                        const QStringList& arguments)
{
    Call call{program, arguments, {}};
    for (const QString& argument : arguments) {
        // The content is read during the call, because the caller may delete or rewrite the file
        // once run returns.
        if (QFileInfo(argument).isFile())
            call.files.insert(argument, readAll(argument));
    }
    calls->append(call);
    return answer;
}

AdminRecorder::AdminRecorder(platform::AdminRights::Result answer)
{
    // The service writes through a pointer to this object's list, so it is taken out in the
    // destructor body, before the list is destroyed.
    platform::setAdminRights(std::make_unique<RecordingAdminRights>(&calls, answer));
}

AdminRecorder::~AdminRecorder()
{
    platform::setAdminRights(nullptr);
}

QString builtResources()
{
    return resourcesFolder();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ResourcesCopy::ResourcesCopy()
{
    const QDir source(builtResources());
    QDirIterator it(source.path(), QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        // The path relative to the source is kept, so "Shared/KestovanServer.zip" lands under the
        // same name in the copy. Folders are made along the way, as QFile::copy creates none.
        const QString to = QDir(path()).filePath(source.relativeFilePath(from));
        if (it.fileInfo().isDir())
            QDir().mkpath(to);
        else if (!QFile::copy(from, to))
            ADD_FAILURE() << "cannot copy " << from.toStdString();
    }
    resources::setFolder(path());
}

ResourcesCopy::~ResourcesCopy()
{
    resources::setFolder({});
}

void ResourcesCopy::damage(const QString& file)
{
    QFile f(file);
    const qint64 half = f.size() / 2;
    if (!f.resize(half))
        ADD_FAILURE() << "cannot cut " << file.toStdString();
}

void ResourcesCopy::restore(const QString& file) const
{
    const QString from = QDir(builtResources()).filePath(QDir(path()).relativeFilePath(file));
    // QFile::copy does not overwrite, so the damaged file has to go first.
    QFile::remove(file);
    if (!QFile::copy(from, file))
        ADD_FAILURE() << "cannot restore " << file.toStdString();
}

BuiltResources::BuiltResources()
{
    resources::setFolder(builtResources());
}

BuiltResources::~BuiltResources()
{
    resources::setFolder({});
}

} // namespace kestovan::test
