// A small server database for the UUID passes: one list with two sub-lists
// (one of which has no table), a second list, a list without table, and
// files rows that the lists point to, with rows in every state that decides
// what a pass does.
#pragma once

#include "desktop/servers/DatabaseConnection.h"
#include "tests/desktop/servers/TestCluster.h"

#include <QMap>
#include <QString>
#include <gtest/gtest.h>
#include <ostream>

// Texts in the messages of failed expectations.
inline std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}

namespace kestovan::test {

inline constexpr auto FixtureAppDef = R"({"field": [
  {"list": "300", "sub": [{"obj": {"id": "10"}}, {"obj": {"id": "11"}}]},
  {"list": "301"},
  {"list": "999"}
]})";

// Preset values, so that a test tells kept values from new ones.
inline constexpr auto PresetRowId = "00000000-0000-4000-8000-000000000004";
inline constexpr auto PresetAttuid = "00000000-0000-4000-8000-0000000000a4";
inline constexpr auto PresetSubId = "00000000-0000-4000-8000-000000000042";
inline constexpr auto PresetParentId = "00000000-0000-4000-8000-000000000013";

class UuidDatabaseTest : public ClusterTest
{
protected:
    // A new database named after the running test, filled with the fixture.
    QString makeFixture(bool withUuidColumns = true);

    DatabaseConnection open(const QString& database);
    static void sql(DatabaseConnection& db, const QString& statement);
    static QString value(DatabaseConnection& db, const QString& query);
    // Every row of a query, columns joined by "|", nulls as "-".
    static QStringList rows(DatabaseConnection& db, const QString& query);
};

} // namespace kestovan::test

namespace kestovan::test {

// Sets the machine's time zone for the test's lifetime.
class LocalZone
{
public:
    explicit LocalZone(const char* zone);
    ~LocalZone();
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    QByteArray m_old;
};

} // namespace kestovan::test
