// What the module editor's tests share: a temporary Modules folder holding
// copies of the fixture modules, and module files read back as JSON.
#pragma once

#include "desktop/core/Loc.h"
#include "desktop/modules/ModuleDocument.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kestovan::test {

using Json = nlohmann::ordered_json;

// The fixture file `name`, as it is in the source tree.
inline QString fixture(const QString& name)
{
    return QStringLiteral(KESTOVAN_MODULE_FIXTURES "/") + name;
}

inline Json readJson(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(in.readAll().toStdString(), nullptr, false);
}

inline void writeText(const QString& file, const QByteArray& text)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
}

inline QByteArray readBytes(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// A Modules folder of its own for each test, with "Contacts.json" in it; an
// English interface and an empty module clipboard.
class ModulesFolderTest : public ::testing::Test
{
protected:
    ModulesFolderTest()
    {
        Loc::Language = QStringLiteral("en");
        ModuleDocument::ClearClipboard();
        QFile::copy(fixture(QStringLiteral("Contacts.json")),
                    path(QStringLiteral("Contacts.json")));
        QFile(path(QStringLiteral("Contacts.json")))
            .setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    QString folder() const { return m_folder.path(); }
    QString path(const QString& name) const { return QDir(m_folder.path()).filePath(name); }

    // A module file written from a JSON text.
    QString module(const QString& name, const QByteArray& json)
    {
        writeText(path(name), json);
        return name;
    }

private:
    QTemporaryDir m_folder;
};

} // namespace kestovan::test
