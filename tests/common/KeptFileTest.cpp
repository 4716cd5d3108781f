// What a kept file's writer does when the name it is given is not a regular
// file. A link to a regular file is followed and stays a link; a pipe, or a
// link to one, is refused: renaming over it would put a plain file in place of
// the pipe (or of a device such as /dev/null), and appending would hand the
// bytes to whoever reads the pipe, or wait for ever for a reader.
#include "common/KeptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestovan;

namespace {

struct Writer
{
    const char* what;
    std::function<bool(const QString& path, QString* error)> write;
};

const Writer Writers[] = {
    {"replaceFile",
     [](const QString& path, QString* error) { return replaceFile(path, "new\n", error); }},
    {"appendToFile",
     [](const QString& path, QString* error) { return appendToFile(path, "new\n", error); }},
    {"KeptFile",
     [](const QString& path, QString* error) {
         KeptFile file(path);
         const bool saved = file.open() && file.write(QByteArray("new\n")) && file.commit();
         *error = file.error();
         return saved;
     }},
};

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(KeptFile, APipeOrALinkToOneIsRefusedAndStaysAPipe)
{
    for (const Writer& writer : Writers) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::string(writer.what) + (throughLink ? " through a link" : ""));
            QTemporaryDir dir;
            const QString pipe = dir.filePath(QStringLiteral("Server_Log.txt"));
            ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
            QString path = pipe;
            if (throughLink) {
                path = dir.filePath(QStringLiteral("Monitor.conf"));
                ASSERT_TRUE(QFile::link(pipe, path));
            }
            // A reader, so that a writer that takes the pipe for a file
            // neither waits for one nor fails for the want of one.
            const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);

            QString error;
            EXPECT_FALSE(writer.write(path, &error)) << "a pipe was written as a kept file";
            EXPECT_FALSE(error.isEmpty());
            struct stat status = {};
            ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &status), 0);
            EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe was replaced by a file";
            EXPECT_EQ(QFileInfo(path).isSymLink(), throughLink);
            char byte = 0;
            EXPECT_EQ(::read(reader, &byte, 1), 0) << "bytes went down the pipe";
            ::close(reader);
        }
    }
}

TEST(KeptFile, ALinkToARegularFileStaysALinkAndItsFileIsReplacedKeepingItsMode)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("KControl_Preferences.json"));
    const QString link = dir.filePath(QStringLiteral("linked.json"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old\n");
    }
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::link(target, link));

    QString error;
    ASSERT_TRUE(replaceFile(link, "new\n", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(contentOf(target), QByteArray("new\n"));
    EXPECT_EQ(QFile::permissions(target),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}
