// What the core tests share: a shared folder whose path holds a blank, quotes
// and a "$", an administrator service that records and refuses, and a copy of
// the built Resources folder that a test may damage.
#pragma once

#include "platform/AdminRights.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace kestovan::test {

// KESTOVAN_SHARED_DIR for the test's lifetime, at a path that a shell would
// misread: a blank, a single and a double quote, and a "$".
class AwkwardSharedFolder
{
public:
    AwkwardSharedFolder();
    ~AwkwardSharedFolder();
    AwkwardSharedFolder(const AwkwardSharedFolder&) = delete;
    AwkwardSharedFolder& operator=(const AwkwardSharedFolder&) = delete;

    const QString& path() const { return m_path; }
    QString root() const { return m_path + QStringLiteral("/KestovanServer"); }
    QString installLog() const;
    QStringList installLogLines() const;

private:
    QTemporaryDir m_base;
    QString m_path;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// Records every request; grants none unless told to.
class RecordingAdminRights final : public platform::AdminRights
{
public:
    struct Call
    {
        QString program;
        QStringList arguments;
        QMap<QString, QByteArray> files; // arguments that named a file, with its content then
    };
    QList<Call>* calls;
    Result answer;

    explicit RecordingAdminRights(QList<Call>* record, Result give = {})
        : calls(record), answer(give)
    {
    }
    Result run(const QString& program, const QStringList& arguments) override;
};

// Installs a RecordingAdminRights while it lives.
class AdminRecorder
{
public:
    explicit AdminRecorder(platform::AdminRights::Result answer = {});
    ~AdminRecorder();
    QList<RecordingAdminRights::Call> calls;
};

// A copy of the built Resources folder, in use by the accessors and the
// installation while this object lives.
class ResourcesCopy
{
public:
    ResourcesCopy();
    ~ResourcesCopy();
    QString path() const { return m_dir.path(); }
    QString componentsArchive() const
    {
        return path() + QStringLiteral("/ApplicationSupport/KestovanServer.zip");
    }
    QString databaseArchive() const
    {
        return path() + QStringLiteral("/Shared/KestovanServer.zip");
    }
    // Cuts a file to half its size, as an interrupted download would leave it.
    static void damage(const QString& file);
    // Puts the built file back.
    void restore(const QString& file) const;

private:
    QTemporaryDir m_dir;
};

// Points the accessors at the built Resources folder while it lives.
class BuiltResources
{
public:
    BuiltResources();
    ~BuiltResources();
};

QString builtResources();
QByteArray readAll(const QString& path);

} // namespace kestovan::test
