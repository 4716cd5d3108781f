// The pop-up menu: rows with values, selection by value, and the country mode
// filled from a country table of the test's own.
#include "desktop/ui/controls/SystemPop.h"

#include "WidgetTesting.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/HandleModule.h"
#include "desktop/store/Stack.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

class SystemPopTest : public test::WidgetTest
{
protected:
    void TearDown() override
    {
        resources::setFolder({});
        HandleModule::HomeCountry = QStringLiteral("DE");
    }

    // Points the bundle's resources at a folder whose country table is `table`.
    void useCountryTable(const QByteArray& table)
    {
        QFile file(folder.filePath(QStringLiteral("CountryList.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(table);
        file.close();
        resources::setFolder(folder.path());
    }

    // The rows as "text=value", a separator as "---".
    static QStringList rows(const SystemPop& pop)
    {
        QStringList out;
        for (int i = 0; i < pop.count(); ++i) {
            out.append(pop.itemData(i, Qt::AccessibleDescriptionRole) == QLatin1String("separator")
                           ? QStringLiteral("---")
                           : pop.itemText(i) + QLatin1Char('=') + pop.itemData(i).toString());
        }
        return out;
    }

    QTemporaryDir folder;
};

const QByteArray Table = "AF\t0\tAfghanistan\t\r"
                         "DE\t1\tGermany\tDeutschland\r"
                         "AT\t1\tAustria\t&Ouml;sterreich\r"
                         "ZW\t0\tZimbabwe\tSimbabwe\r"
                         "XX\t0\tLost\tVerloren"; // no carriage return after it: not read

} // namespace

TEST_F(SystemPopTest, FillingSelectsNothingAndSetSelectsByValue)
{
    SystemPop pop;
    QSignalSpy changes(&pop, &QComboBox::currentIndexChanged);
    pop.Add(QStringLiteral("täglich"), QStringLiteral("daily"));
    pop.AddSep();
    pop.Add(QStringLiteral("wöchentlich"), QStringLiteral("Weekly"));
    pop.AddN(QStringLiteral("3 Kopien"), 3);
    EXPECT_EQ(pop.currentIndex(), -1);
    EXPECT_EQ(pop.Get(), QString());
    EXPECT_EQ(pop.GetN(), 0);
    EXPECT_EQ(changes.count(), 0);

    pop.Set(QStringLiteral("weekly"));
    EXPECT_EQ(pop.Get(), QStringLiteral("Weekly"));
    EXPECT_EQ(changes.count(), 1); // code's choices reach the change handler
    pop.Set(QStringLiteral("never"));
    EXPECT_EQ(pop.currentIndex(), 2);
    pop.Set(QStringLiteral("-----")); // the separator is no choice
    EXPECT_EQ(pop.currentIndex(), 2);
    EXPECT_EQ(pop.itemData(1).toString(), QStringLiteral("-----"));

    pop.SetN(3);
    EXPECT_EQ(pop.GetN(), 3);
    EXPECT_EQ(pop.Get(), QStringLiteral("3"));
    pop.SetN(99);
    EXPECT_EQ(pop.currentIndex(), 3);
}

TEST_F(SystemPopTest, CountryModeListsTheMarkedCountriesFirstAndSelectsTheHomeCountry)
{
    useCountryTable(Table);
    SystemPop pop;
    QStringList seenByOpenHandler;
    QObject::connect(&pop, &SystemPop::Open, &pop, [&] {
        pop.SetMode(QStringLiteral("Country"));
        seenByOpenHandler = rows(pop);
    });
    HandleModule::HomeCountry = QStringLiteral("at");
    test::showAndWait(pop);

    const QStringList expected{"Deutschland=DE", "Österreich=AT", "---", "Afghanistan=AF",
                               "Simbabwe=ZW"};
    EXPECT_EQ(seenByOpenHandler, expected); // the last country is offered too
    EXPECT_EQ(pop.Get(), QStringLiteral("AT"));
    EXPECT_EQ(pop.font().pixelSize(), 12);
    EXPECT_EQ(pop.font().family(), QStringLiteral("Inter"));
    ASSERT_NE(SystemPop::CountryStack(), nullptr);
    EXPECT_EQ(SystemPop::CountryStack()->Count(), 5);

    // Filled again for a home country that is not listed: nothing is selected.
    HandleModule::HomeCountry = QStringLiteral("FR");
    pop.SetMode(QStringLiteral("country"), QStringLiteral("AB2C"), {}, {});
    EXPECT_EQ(pop.count(), 5);
    EXPECT_EQ(pop.currentIndex(), -1);
    EXPECT_EQ(pop.Get(), QString());

    // Other modes change nothing.
    pop.SetMode(QStringLiteral("interval"));
    EXPECT_EQ(pop.count(), 5);
}

TEST_F(SystemPopTest, EachOpeningRebuildsTheCountryListFromTheTable)
{
    useCountryTable(Table);
    {
        SystemPop first;
        test::showAndWait(first);
    }
    // A table without carriage returns is one unread piece: only the separator.
    useCountryTable("DE\t1\tGermany\t\n");
    SystemPop second;
    test::showAndWait(second);
    second.SetMode(QStringLiteral("country"));
    EXPECT_EQ(rows(second), QStringList{"---"});
    EXPECT_EQ(second.Get(), QString());
}
