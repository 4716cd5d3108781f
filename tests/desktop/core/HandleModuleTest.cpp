/*
 * Checks how errors and status messages become log lines. HandleException turns an exception and a
 * place into one line for the system log, and adds it to the application's own log file if the
 * installation folder exists. guarded runs a function and reports what it throws in the same way,
 * then returns a default value. The system log's sink, HandleModule::OSVersion and the StatusLog
 * instance are shared by the whole process, so the tests set or clear them before relying on them.
 */
#include "desktop/core/HandleModule.h"

#include "desktop/core/StatusLog.h"
#include "platform/SystemLog.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Collects system log lines while it lives. The sink holds this object's address, so the object
// must stay where it was made, and the destructor removes the sink before the list is gone.
struct CapturedLog
{
    QStringList lines;
    CapturedLog()
    {
        platform::systemlog::setSink([this](const QString& l) { lines.append(l); });
    }
    ~CapturedLog() { platform::systemlog::setSink({}); }
};

} // namespace

TEST(HandleException, WritesOneLineWithPlaceCodeAndTime)
{
    test::ManualClock clock;
    CapturedLog log;
    HandleModule::OSVersion = 35;
    // The bracket holds the place, the error code, a fixed number and OSVersion: a NilObject error
    // gives 500, and the 35 set above comes last.
    HandleModule::HandleException(std::make_exception_ptr(Error(ErrorKind::NilObject, {})),
                                  QStringLiteral("App.Open"));
    HandleModule::OSVersion = 0;
    // With no exception the code is 400. An empty place leaves the blank directly before the dot,
    // and an OSVersion of 0 is written with two digits as "00".
    HandleModule::HandleException(nullptr, QString());
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_EQ(log.lines[0],
              QStringLiteral("[Kestovan Error App.Open.500.8101.35] Timestamp: 2024-03-05 "
                             "14:07:09 Kestovan must quit now."));
    EXPECT_TRUE(log.lines[1].startsWith(QStringLiteral("[Kestovan Error .400.8101.00] ")));
}

TEST(HandleException, EveryReportIsAppendedToTheApplicationsLogToo)
{
    test::ManualClock clock;
    CapturedLog log;
    const test::SharedFolder shared;
    const QString file = shared.path() + QStringLiteral("/KestovanServer/Logs/KestovanServer.txt");
    const auto written = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    // Outside an installation nothing is created.
    guarded("App.Open", [] { throw std::out_of_range("x"); });
    EXPECT_FALSE(QFileInfo::exists(shared.path() + QStringLiteral("/KestovanServer")));

    // In one, the folder is made when missing, and each report is one more line,
    // as the system log got it, after what the log held.
    ASSERT_TRUE(QDir().mkpath(shared.path() + QStringLiteral("/KestovanServer")));
    guarded("App.Open", [] { throw std::out_of_range("x"); });
    guarded("MainWindow.EnableMenuItems", [] { throw Error(ErrorKind::NilObject, {}); });
    ASSERT_EQ(log.lines.size(), 3);
    EXPECT_EQ(written(), log.lines[1] + QLatin1Char('\n') + log.lines[2] + QLatin1Char('\n'));
    EXPECT_TRUE(written().startsWith(QStringLiteral("[Kestovan Error App.Open.510.")));
    EXPECT_TRUE(
        log.lines[2].startsWith(QStringLiteral("[Kestovan Error MainWindow.EnableMenuItems.500.")));

    // A log that cannot be written loses nothing else: the system log has it.
    QFile::remove(file);
    // A folder in the place of the log file makes it impossible to open for writing. The file has
    // to be removed first, as mkpath cannot replace it.
    ASSERT_TRUE(QDir().mkpath(file));
    guarded("App.Open", [] { throw std::out_of_range("x"); });
    EXPECT_EQ(log.lines.size(), 4);
}

// An int function that throws yields 0, and one that succeeds passes its result on without a
// report, so three calls leave two lines. out_of_range is reported as 510 and runtime_error as
// 700.
TEST(Guarded, ReportsUnderItsPlaceAndGivesTheDefaultResult)
{
    CapturedLog log;
    const int value = guarded("Stack.GetN", []() -> int { throw std::out_of_range("x"); });
    EXPECT_EQ(value, 0);
    const QString text = guarded("Stack.GetS", [] { return QStringLiteral("ok"); });
    EXPECT_EQ(text, QStringLiteral("ok"));
    guarded("KMonitor.ServerClass.Stop", [] { throw std::runtime_error("x"); });
    ASSERT_EQ(log.lines.size(), 2);
    EXPECT_TRUE(log.lines[0].startsWith(QStringLiteral("[Kestovan Error Stack.GetN.510.")));
    EXPECT_TRUE(
        log.lines[1].startsWith(QStringLiteral("[Kestovan Error KMonitor.ServerClass.Stop.700.")));
}

TEST(StatusLog, RowsCarryTheTimeAndOnlyPlainCharacters)
{
    test::ManualClock clock;
    StatusLog& log = StatusLog::instance();
    // The instance outlives each test, so rows from earlier ones are cleared first.
    log.clear();
    QStringList seen;
    auto connection =
        QObject::connect(&log, &StatusLog::rowAdded, [&](const QString& row) { seen.append(row); });
    log.Log(QStringLiteral("Start Server: 'AB2C' (Büro) /x/y.conf <ok> #1, a_b"));
    // The slot refers to the local list, while the log lives on after this test.
    QObject::disconnect(connection);
    ASSERT_EQ(log.rows().size(), 1);
    // Quotes, parentheses, "#", the comma and "_" each turn into a blank and are not merged with
    // blanks beside them: "' (" between "AB2C" and "Büro" becomes three. Colon, slash, point,
    // angle brackets and "ü" stay.
    EXPECT_EQ(log.rows()[0],
              QStringLiteral("(14:07)  Start Server:  AB2C   Büro  /x/y.conf <ok>  1  a b"));
    EXPECT_EQ(seen, log.rows());

    // One blank for each character, whatever its size in the string; a
    // carriage return and line feed are two characters.
    log.clear();
    log.Log(QStringLiteral("a\U0001F600b\r\nG\u00F6\u00DFe"));
    // The emoji takes two units in the string but gives one blank, the carriage return and line
    // feed give two, and "ß" gives one although "ö" is kept.
    EXPECT_EQ(log.rows()[0], QStringLiteral("(14:07)  a b  G\u00F6 e"));
}
