// The preferences window through its real widgets: navigation, the pages and
// their models, the replies of two servers, and the questions it asks.
#include "desktop/preferences/PrefPanel.h"

#include "FakeServers.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Preferences.h"
#include "desktop/preferences/IPFilterDialog.h"
#include "desktop/preferences/ModuleFiles.h"
#include "desktop/preferences/PrefBackupClass.h"
#include "desktop/preferences/PrefGeneralClass.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/preferences/PrefVatClass.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>

namespace kestovan {
namespace {

using test::visible;

// Builds an answer in the form a server sends it. The name goes through as given, while the value
// may use ~ and ^ for the two unprintable separators: "1~WG_TCP^^7744" has one field separator
// after the 1 and two subfield separators before the port.
QString reply(const QString& name, const QString& value)
{
    QString text = value;
    text.replace(QLatin1Char('~'), PrefRecord::FieldSeparator);
    text.replace(QLatin1Char('^'), PrefRecord::SubFieldSeparator);
    return name + PrefRecord::NameSeparator + text;
}

// Opens the real window on two running fake servers, with K7QZ as the target. Tests press its
// widgets with mouse and keyboard. What the window sends then piles up in the sent list of the
// server concerned, a test plays the server's part by handing answers to PrefPanel::deliver(), and
// questions take their replies from dialogs->answers. Each test starts from a fresh window on the
// general page.
class PrefPanelTest : public ::testing::Test
{
protected:
    PrefPanelTest()
    {
        // Qt widgets need an application object, so this comes before the window is opened.
        test::application();
        lager = &servers.add(QStringLiteral("K7QZ"), QStringLiteral("Lager"), true);
        other = &servers.add(QStringLiteral("AB2C"), QStringLiteral("Büro"), true);
        window = &PrefPanel::open(servers);
        // Servers are counted from 1 here: 1 is K7QZ and 2 is AB2C, in the order in which they
        // were added.
        window->Set(1, QString());
    }
    // The windows go in the body, while servers and dialogs still exist, because members are
    // destroyed only after it.
    ~PrefPanelTest() override
    {
        if (IPFilterDialog* editor = IPFilterDialog::instance())
            delete editor;
        // Replies for questions about unsaved edits that may come up now; Cancel drops the edits
        // and lets the page go.
        dialogs->answers = {Answer::Cancel, Answer::Cancel};
        // Asks for the current instance instead of using the member, which no longer points to a
        // window once a test has closed it.
        if (PrefPanel* open = PrefPanel::instance())
            delete open;
    }

    // Looks a widget up by type and object name, so both are part of what the tests rely on. A
    // missing widget is reported by its name and null is returned, as EXPECT does not end the
    // test.
    template <typename T> T* find(const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Selects a page with a real click, so the list's own handling runs and the window may refuse
    // the change. Callers check shownPage() or selectedRow() afterwards.
    void choose(int row)
    {
        auto* list = find<MediumList>("NavigationList");
        // visualItemRect() is in the coordinates of the viewport, so the click goes to the
        // viewport and not to the list around it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->row(row)).center());
    }

    // A drawn button is enabled while it is not Disabled.
    bool enabled(const char* name) { return !find<Button>(name)->Disabled(); }

    // Takes drawn buttons and other widgets alike. A disabled Button fails the assertion, which
    // leaves only this helper: no click is sent and the calling test runs on.
    void click(const char* name)
    {
        QWidget* pressed = find<QWidget>(name);
        if (auto* drawn = qobject_cast<Button*>(pressed)) {
            ASSERT_FALSE(drawn->Disabled()) << name;
        }
        QTest::mouseClick(pressed, Qt::LeftButton);
    }

    // A check box takes a click on its mark.
    void tick(QCheckBox* box)
    {
        // The middle of a box that is wider than its text can lie outside the area that reacts, so
        // the click lands 8 pixels from the left edge at half height.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Replaces the text by key strokes, as a user would, so the field reports an edit; setText()
    // would not emit textEdited.
    void type(const char* name, const QString& text)
    {
        auto* field = find<QLineEdit>(name);
        field->selectAll();
        // Needed for an empty text: keyClicks() then sends nothing, and the old content would
        // stay.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }

    test::DialogScript dialogs;
    test::FakeServers servers;
    test::FakeServers::Server* lager;
    test::FakeServers::Server* other;
    // Not to be used after a close() that went through, since the window is then deleted.
    PrefPanel* window;
};

// Positions in the navigation list from the top. choose() clicks them and tests compare them with
// selectedRow(), so the values must follow the order of the list.
enum Row
{
    General = 0,
    Modules = 1,
    Server = 2,
    Database = 3,
    Backup = 4,
    Tools = 5,
    Vat = 6,
};

TEST_F(PrefPanelTest, TargetingShowsTheServersGeneralPage)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences Lager (K7QZ)"));
    EXPECT_EQ(find<QLabel>("Headline")->text(), window->windowTitle());
    EXPECT_EQ(window->shownPage(), PrefPanel::GeneralPage);
    // The highlighted row and the shown page are separate states and have to agree.
    EXPECT_EQ(find<MediumList>("NavigationList")->selectedRow(), 0);
    ASSERT_NE(window->PrefGeneral(), nullptr);
    EXPECT_EQ(find<QLineEdit>("GeneralNameEdit")->text(), QStringLiteral("Lager"));
    EXPECT_EQ(find<QLineEdit>("GeneralPortEdit")->text(), QStringLiteral("41000"));
    // Filling the page from the server's settings does not count as an edit.
    EXPECT_FALSE(enabled("GeneralSaveButton"));

    // Nothing was edited, so the change of server needs no scripted answer, and the same page is
    // filled anew for AB2C.
    window->Set(2, QString());
    EXPECT_EQ(window->ServerID, QStringLiteral("AB2C"));
    EXPECT_EQ(find<QLineEdit>("GeneralNameEdit")->text(), QStringLiteral("Büro"));
}

// The four refused pages are tried one after the other on the same window, so each refusal also
// has to leave it fit for the next one.
TEST_F(PrefPanelTest, PagesOfTheRunningServerAreRefusedWhileItIsStopped)
{
    lager->info.running = false;
    for (const int row : {Database, Backup, Server, Vat}) {
        choose(row);
        EXPECT_EQ(dialogs->messages.back(), QStringLiteral("Please start the server first."));
        EXPECT_EQ(window->shownPage(), PrefPanel::GeneralPage) << row;
        // The click had moved the highlight to the refused row; it has to return to the page that
        // is still shown.
        EXPECT_EQ(find<MediumList>("NavigationList")->selectedRow(), 0) << row;
        // The general page shown instead works.
        ASSERT_NE(window->PrefGeneral(), nullptr) << row;
    }
    // The refusal comes before any read request goes out.
    EXPECT_EQ(lager->sender.sent.size(), 0);
    // An edit still reaches the Save button after four refusals, so the general page is live and
    // not just a picture of it.
    type("GeneralNameEdit", QStringLiteral("Lager Nord"));
    EXPECT_TRUE(enabled("GeneralSaveButton"));
}

// Goes through three saves: port 42000 while running is refused, a new name with the old port
// 41000 passes, and 42000 passes once the server has stopped.
TEST_F(PrefPanelTest, TheBasePortOfARunningServerIsNotChanged)
{
    // Its processes would go on on the old ports while the next start looked
    // for them on the new ones.
    type("GeneralPortEdit", QStringLiteral("42000"));
    click("GeneralSaveButton");
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_EQ(dialogs->messages.back(), QStringLiteral("Please stop the server first."));
    // The refusal covers the whole save; no part of the page is applied.
    EXPECT_TRUE(lager->applied.isEmpty());
    // The refused number stays in the field for the user to correct or save later.
    EXPECT_EQ(find<QLineEdit>("GeneralPortEdit")->text(), QStringLiteral("42000"));
    // Its other settings are saved as before, and the port once it has stopped.
    type("GeneralPortEdit", QStringLiteral("41000"));
    type("GeneralNameEdit", QStringLiteral("Lager Nord"));
    click("GeneralSaveButton");
    // The port field was typed in again, but its value equals the current one, so it is no port
    // change and does not block the save.
    ASSERT_EQ(lager->applied.size(), 1);
    lager->info.running = false;
    type("GeneralPortEdit", QStringLiteral("42000"));
    click("GeneralSaveButton");
    ASSERT_EQ(lager->applied.size(), 2);
    EXPECT_EQ(lager->applied.last().basePort, 42000);
}

// Follows one page through its whole exchange: read request, a foreign answer, its own answer, an
// edit and the write.
TEST_F(PrefPanelTest, ServerPageTakesOnlyItsOwnServersReplyAndWritesToIt)
{
    choose(Server);
    EXPECT_EQ(window->shownPage(), PrefPanel::ServerPage);
    ASSERT_EQ(lager->sender.sent.size(), 1);
    EXPECT_EQ(lager->sender.sent[0].value, QStringLiteral("%serversetup"));
    // Until the record has arrived there is nothing to save, and writing now would replace the
    // server's settings with the page's blanks.
    EXPECT_FALSE(enabled("ServerSaveButton"));

    // The other server's answer does not reach this page.
    PrefPanel::deliver(QStringLiteral("AB2C"),
                       reply(QStringLiteral("%serversetup"), QStringLiteral("1~^^^WG_TCP^^9999^")));
    // The foreign record has external access on with port 9999, so a box without a tick shows that
    // none of it was taken over.
    EXPECT_FALSE(find<QCheckBox>("ServerExternalAccessCheck")->isChecked());
    EXPECT_FALSE(window->PrefServer()->Loaded);

    // The server ID and the record name come in the other case here; both must still match. The
    // record turns internal access on with port 7744 and leaves external access off.
    PrefPanel::deliver(QStringLiteral("k7qz"), reply(QStringLiteral("%SERVERSETUP"),
                                                     QStringLiteral("1~WG_TCP^^7744^^^^0^0^0^")));
    EXPECT_TRUE(find<QCheckBox>("ServerInternalAccessCheck")->isChecked());
    // Ticks set by the record are not edits, so Save stays off until the user changes something.
    EXPECT_FALSE(enabled("ServerSaveButton"));

    tick(find<QCheckBox>("ServerExternalAccessCheck"));
    EXPECT_TRUE(find<QLineEdit>("ServerExternalPortEdit")->isEnabled());
    type("ServerExternalPortEdit", QStringLiteral("7801"));
    click("ServerSaveButton");
    EXPECT_EQ(dialogs->messages.back(),
              QStringLiteral("Stoppen und Starten Sie bitte die "
                             "Datenbank neu, um die Änderungen anzuwenden!"));
    // The read from opening the page, the write at index 1 and one message after it.
    ASSERT_EQ(lager->sender.sent.size(), 3);
    EXPECT_EQ(lager->sender.sent[1].keyword, Keyword::WritePref);
    // After the leading 1 come protocol, address and port of the internal access, the same three
    // for the external one, then three flags. The addresses are empty because neither is fixed,
    // and 7801 is the typed port. The message ends with byte 2 and 0.
    EXPECT_EQ(visible(lager->sender.sent[1].value),
              QStringLiteral("%serversetup<2>1<28>WG_TCP<29><29>7744<29>WG_TCP<29><29>7801<29>0<29>"
                             "0<29>0<29><2>0"));
    EXPECT_TRUE(other->sender.sent.isEmpty());
    EXPECT_FALSE(enabled("ServerSaveButton"));
}

// Walks through the ways of leaving a page with unsaved changes: another row, another server, and
// at last an answer that saves. The answer list is empty at first, which stands for a question
// closed without a choice.
TEST_F(PrefPanelTest, LeavingAChangedPageAsksAndEscapeKeepsIt)
{
    choose(Backup);
    // An empty value brings the default plan: 14 backups kept, at 0 and 12 o'clock. Box 4 is the
    // one for 12, as the boxes are three hours apart.
    PrefPanel::deliver(QStringLiteral("K7QZ"), reply(QStringLiteral("%backup"), QString()));
    EXPECT_EQ(find<QComboBox>("BackupKeepPop")->currentText(), QStringLiteral("14"));
    EXPECT_TRUE(find<QCheckBox>("BackupTime4")->isChecked());
    // Box 2 stands for 6 o'clock, which turns up in the bytes written at the end.
    tick(find<QCheckBox>("BackupTime2"));
    EXPECT_TRUE(enabled("BackupSaveButton"));

    auto* list = find<MediumList>("NavigationList");
    choose(General); // the question closed without an answer
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(dialogs->questions[0].message, QStringLiteral("Do you want to save your changes?"));
    EXPECT_EQ(window->shownPage(), PrefPanel::BackupPage);
    // The page object itself must survive, as it holds the unsaved tick.
    ASSERT_NE(window->PrefBackup(), nullptr);
    // The list shows the page that stayed: a click on it asks nothing, a
    // click on another row asks again.
    EXPECT_EQ(list->selectedRow(), Backup);
    choose(Backup);
    EXPECT_EQ(dialogs->questions.size(), 1);
    choose(Modules);
    EXPECT_EQ(dialogs->questions.size(), 2);
    EXPECT_EQ(list->selectedRow(), Backup);
    EXPECT_EQ(window->shownPage(), PrefPanel::BackupPage);

    // Another server targeted: the question names the page's own server,
    // and without an answer the window stays with it.
    QStringList titlesAsked;
    // Reads the title while the question is open. Looked at only after Set() returned, a title
    // that had changed too early and was set back would go unnoticed.
    dialogs->whileAsked = [&](const Question&) { titlesAsked.append(window->windowTitle()); };
    window->Set(2, QString());
    ASSERT_EQ(titlesAsked.size(), 1);
    EXPECT_TRUE(titlesAsked[0].contains(QStringLiteral("(K7QZ)"))) << titlesAsked[0].toStdString();
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral("(K7QZ)")));
    EXPECT_EQ(window->ServerID, QStringLiteral("K7QZ"));
    EXPECT_EQ(window->shownPage(), PrefPanel::BackupPage);
    EXPECT_EQ(list->selectedRow(), Backup);
    // The callback refers to a list local to this test, so it is removed before further questions,
    // including those during the fixture's teardown.
    dialogs->whileAsked = nullptr;

    // Action is the answer that saves. The page then gives way at once, without waiting for the
    // server to answer the write.
    dialogs->answers = {Answer::Action};
    choose(Tools);
    EXPECT_EQ(window->shownPage(), PrefPanel::ToolsPage);
    EXPECT_EQ(window->PrefBackup(), nullptr);
    // Cycle, number kept, target, first-of-month flag and hours. The 6 between 0 and 12 is the
    // tick made above.
    EXPECT_EQ(visible(lager->sender.lastWrite()),
              QStringLiteral("%backup<2>multi<28>14<28>default<28>1<28>0;6;12;<2>0"));
}

// Answers the same question on closing in two ways: Action tries to save and fails on the empty
// name, Cancel gives the edits up.
TEST_F(PrefPanelTest, RefusedSaveOnClosingKeepsTheWindowWithItsEdits)
{
    type("GeneralNameEdit", QString());
    dialogs->answers = {Answer::Action};
    // close() returns false when the window turns the close event down, so a save that fails must
    // stop the closing too.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(dialogs->messages.back(), QStringLiteral("Please enter a server name."));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(find<QLineEdit>("GeneralNameEdit")->text(), QString());

    dialogs->answers = {Answer::Cancel};
    EXPECT_TRUE(window->close());
    // Objects given to deleteLater() go only when this event is delivered. No event loop runs
    // here, so it is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PrefPanel::instance(), nullptr);
    EXPECT_FALSE(HandleModule::PrefPanelVisible);
    // A late reply opens no window.
    PrefPanel::deliver(QStringLiteral("K7QZ"), reply(QStringLiteral("%backup"), QString()));
    EXPECT_EQ(PrefPanel::instance(), nullptr);
}

// Plays the page's two reads with different records, so that the second has to clear what the
// first one filled in, and then saves an edit.
TEST_F(PrefPanelTest, VatPageAsksTwiceAndAppliesAfterAnEdit)
{
    // Set before the page exists, because the dates in the record below are written the German
    // way.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    choose(Vat);
    EXPECT_EQ(window->shownPage(), PrefPanel::VatPage);
    // Opening the page asks for the same record twice, so the indexes below start after two reads.
    ASSERT_EQ(lager->sender.sent.size(), 2);
    EXPECT_EQ(lager->sender.sent[0].value, QStringLiteral("%invoice"));
    EXPECT_EQ(lager->sender.sent[1].value, QStringLiteral("%invoice"));
    EXPECT_FALSE(enabled("VatSaveButton"));

    // In each entry the number after the dot equals the length of the value: 2 for 19, 1 for 7, 3
    // for man, 10 for a date. Keep the two in step when changing a value.
    PrefPanel::deliver(QStringLiteral("K7QZ"),
                       reply(QStringLiteral("%invoice"),
                             QStringLiteral("vat2r.2=19,vat1r.1=7,mode.3=man,date1.10=01.07.2020,"
                                            "date2.10=31.12.2020")));
    EXPECT_EQ(find<QLineEdit>("VatVollRegulaer")->text(), QStringLiteral("19"));
    EXPECT_TRUE(find<QLineEdit>("VatVollRegulaer")->isEnabled());
    // One of the two reads is still unanswered at this point.
    EXPECT_FALSE(enabled("VatSaveButton"));
    // The second read's answer. Rates that the record leaves out stay empty,
    // with nothing in their place.
    PrefPanel::deliver(QStringLiteral("K7QZ"),
                       reply(QStringLiteral("%invoice"), QStringLiteral("vat2a.2=16,mode.3=man")));
    // Two of these fields had 19 and 7 from the first record, so empty fields show that the second
    // replaces it and is not merged into it.
    for (const char* name : {"VatVollRegulaer", "VatRedRegulaer", "VatRedAbgesenkt"}) {
        EXPECT_EQ(find<QLineEdit>(name)->text(), QString()) << name;
        EXPECT_EQ(find<QLineEdit>(name)->placeholderText(), QString()) << name;
    }
    EXPECT_EQ(find<QLineEdit>("VatVollAbgesenkt")->text(), QStringLiteral("16"));
    lager->log.clear(); // the record without dates was logged as such
    type("VatVollAbgesenkt", QStringLiteral("17"));
    click("VatSaveButton");
    // Two reads from opening, then the write, a read and the apply command. The order matters: the
    // command must not go out before the write it is to apply.
    ASSERT_EQ(lager->sender.sent.size(), 5);
    EXPECT_TRUE(lager->sender.sent[2].value.startsWith(QStringLiteral("%invoice")));
    EXPECT_EQ(lager->sender.sent[3].keyword, Keyword::ReadPref);
    EXPECT_EQ(lager->sender.sent[4].keyword, PrefVatClass::ApplyCommand);
    EXPECT_EQ(lager->log, QStringList{QStringLiteral(
                              "Mehrwertsteuereinstellungen werden gespeichert, verbinde mit "
                              "Datenbank(K7QZ) ...")});
    // The typed rate stays although no answer to the last read has come.
    EXPECT_EQ(find<QLineEdit>("VatVollAbgesenkt")->text(), QStringLiteral("17"));
    // Leaving the page asks nothing.
    choose(General);
    EXPECT_TRUE(dialogs->questions.isEmpty());
    // The default locale belongs to the whole process and would otherwise carry over into later
    // tests.
    QLocale::setDefault(QLocale::c());
}

// Measures the navigation bar of both calendars for all twelve months, since the names differ in
// width and the widest depends on language and font.
TEST_F(PrefPanelTest, EveryMonthsNameStandsClearOfItsCalendarsMenuArrow)
{
    choose(Vat);
    for (const char* name : {"CalendarControl1", "CalendarControl2"}) {
        // The object names looked up below are those that Qt gives to the parts of its calendar,
        // not names set by this page.
        auto* calendar = find<QCalendarWidget>(name);
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_NE(month, nullptr);
        const int arrow =
            month->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, month);
        for (int m = 1; m <= 12; ++m) {
            calendar->setCurrentPage(2020, m);
            // The new month name changes the bar's layout, which is worked out while events are
            // processed; measured earlier, the positions would be stale.
            QCoreApplication::processEvents();
            // The name is drawn in the middle and the arrow in the right corner.
            const int textRight =
                (month->width() + month->fontMetrics().horizontalAdvance(month->text())) / 2;
            // For centred text the right edge is half the sum of both widths: a button 100 wide
            // with a name 60 wide ends its text at 80, which clears an arrow 12 wide starting at
            // 88.
            EXPECT_LE(textRight, month->width() - arrow)
                << name << " " << month->text().toStdString();
            // The arrow stands clear of the year's digits, and every control
            // of the bar keeps to its own place within the calendar.
            auto* year =
                calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
            auto* back = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_prevmonth"));
            auto* ahead =
                calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"));
            ASSERT_TRUE(year && back && ahead);
            // Left edge of the centred digits in the bar's coordinates: a button at 120, 50 wide,
            // with digits 30 wide gives 130.
            const int yearTextLeft =
                year->x() +
                (year->width() - year->fontMetrics().horizontalAdvance(year->text())) / 2;
            // The gap runs from the month button's edge to the digits, so the year button's own
            // margin counts towards the 4 pixels.
            EXPECT_GE(yearTextLeft - (month->x() + month->width()), 4) << name << " " << m;
            // From left to right the bar holds back, month, year and ahead. Edges may touch, but
            // not overlap.
            EXPECT_LE(back->x() + back->width(), month->x()) << name;
            EXPECT_LE(year->x() + year->width(), ahead->x()) << name;
            EXPECT_LE(ahead->x() + ahead->width(), calendar->width()) << name;
        }
    }
}

// Opens and closes the year field in both calendars and compares it with the button whose place it
// takes.
TEST_F(PrefPanelTest, TheYearBeingTypedKeepsToTheYearsPlaceInEachCalendar)
{
    choose(Vat);
    for (const char* name : {"CalendarControl1", "CalendarControl2"}) {
        auto* calendar = find<QCalendarWidget>(name);
        auto* year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
        auto* ahead = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth"));
        auto* edit = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
        ASSERT_TRUE(year && ahead && edit) << name;
        // Taken before the click, as the button gives way to the field and its geometry is the
        // measure for it.
        const QRect button = year->geometry();
        // A click on the year opens a field for typing it in the button's place.
        QTest::mouseClick(year, Qt::LeftButton);
        // The field appears through events, so the test waits for it instead of checking at once;
        // qWaitFor() gives up after its timeout.
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->isVisible(); })) << name;
        EXPECT_EQ(edit->x(), button.x()) << name;
        // The field stands clear of the arrow to the next month and shows the
        // whole year in the bar's own type.
        EXPECT_LE(edit->x() + edit->width(), ahead->x()) << name;
        EXPECT_EQ(edit->font(), year->font()) << name;
        // The size hint is the width the field needs for its content, so anything narrower could
        // cut digits off.
        EXPECT_GE(edit->width(), edit->sizeHint().width()) << name;
        // Return ends the typing, and the button has to come back.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return year->isVisible(); })) << name;
    }
}

// Goes through the two questions in turn: the first is the general one, the second names the
// connected users. Only Action to both stops the server.
TEST_F(PrefPanelTest, HardStopAsksAboutConnectedUsersOfARunningServer)
{
    lager->info.users = 3;
    choose(Tools);
    // Agrees to the first question and closes the second without an answer, which must count as a
    // no.
    dialogs->answers = {Answer::Action, Answer::None};
    click("Tools_Killall");
    ASSERT_EQ(dialogs->questions.size(), 2);
    EXPECT_TRUE(dialogs->questions[1].message.startsWith(QStringLiteral("3 users are connected")));
    EXPECT_EQ(lager->hardStops, 0);
    dialogs->answers = {Answer::Action, Answer::Action};
    click("Tools_Killall");
    EXPECT_EQ(lager->hardStops, 1);
    // The other button of the first question also leaves the server running, so the count stays at
    // 1.
    dialogs->answers = {Answer::Alternative};
    click("Tools_Killall");
    EXPECT_EQ(lager->hardStops, 1);
}

TEST_F(PrefPanelTest, TheRepairButtonOpensTheRepairOfTheWindowsServer)
{
    // The flag below has to be set before the window is built, so the fixture's window is replaced
    // by a new one.
    delete window;
    Preferences::Betafunction = true;
    window = &PrefPanel::open(servers);
    window->Set(1, QString());
    choose(Tools);
    // No registry knows the server's data folder here, so the repair says so
    // instead of opening.
    click("Tools_uuid");
    // Put back before the assertions, because a failing ASSERT leaves the test at once and the
    // static flag would stay on for the tests after it.
    Preferences::Betafunction = false;
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_EQ(dialogs->messages[0],
              QStringLiteral("Der Datenordner des Servers K7QZ wurde nicht gefunden."));
}

// Takes the address editor through loading, adding a row, a save whose confirmation is lost, and a
// second save that is confirmed.
TEST_F(PrefPanelTest, AddressListWaitsForItsServerAndWritesWhatWasTyped)
{
    choose(Server);
    PrefPanel::deliver(QStringLiteral("K7QZ"), reply(QStringLiteral("%serversetup"),
                                                     QStringLiteral("1~WG_TCP^^^^^^1^0^0^")));
    click("ServerFilterButton");
    IPFilterDialog* editor = IPFilterDialog::instance();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(lager->sender.sent.back().value, QStringLiteral("%ipfilter"));
    auto* save = editor->findChild<Button*>(QStringLiteral("SaveButton"));
    // Saving before the list has arrived would overwrite the server's addresses with an empty
    // list.
    EXPECT_TRUE(save->Disabled());

    PrefPanel::deliver(QStringLiteral("AB2C"),
                       reply(QStringLiteral("%ipfilter"), QStringLiteral("1~10.9.9.9~")));
    // The foreign answer goes through the same deliver() call and must be held back from the
    // editor as well as from the pages.
    EXPECT_TRUE(editor->addresses().isEmpty());
    PrefPanel::deliver(QStringLiteral("K7QZ"),
                       reply(QStringLiteral("%ipfilter"), QStringLiteral("1~10.0.0.7~")));
    EXPECT_EQ(editor->addresses(), QStringList{QStringLiteral("10.0.0.7")});
    ASSERT_FALSE(save->Disabled());

    QTest::mouseClick(editor->findChild<Button*>(QStringLiteral("AddButton")), Qt::LeftButton);
    // The new row opens for typing at once. Its field has no name to look for, so it is found by
    // its type.
    auto* cell = editor->findChild<QLineEdit*>();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text(), QStringLiteral("0.0.0.0"));
    cell->selectAll();
    QTest::keyClicks(cell, QStringLiteral("192.168.1.0"));
    // The cell is still open for typing here; Save has to take in its text without a Return first.
    QTest::mouseClick(save, Qt::LeftButton);
    // The leading 1 marks a list with entries and is not a count: it is also 1 for these two
    // addresses. Each address is closed by its own byte 28.
    EXPECT_EQ(visible(lager->sender.lastWrite()),
              QStringLiteral("%ipfilter<2>1<28>10.0.0.7<28>192.168.1.0<28><2>0"));
    EXPECT_TRUE(other->sender.sent.isEmpty());

    // The list is read back; the server's answer closes the editor. A
    // connection lost before it keeps the editor open with Save offered.
    EXPECT_EQ(lager->sender.sent.back().value, QStringLiteral("%ipfilter"));
    EXPECT_TRUE(save->Disabled());
    lager->info.running = false;
    // Changing the fake's state does not tell the window, so the test reports the change itself.
    window->ServerStatusChanged();
    EXPECT_EQ(dialogs->messages.back(), PrefRecord::unconfirmedMessage());
    EXPECT_FALSE(save->Disabled());
    ASSERT_EQ(IPFilterDialog::instance(), editor);

    lager->info.running = true;
    QTest::mouseClick(save, Qt::LeftButton);
    // Becomes null when the editor is deleted, whereas the plain pointer would dangle.
    const QPointer<IPFilterDialog> confirming = editor;
    PrefPanel::deliver(QStringLiteral("K7QZ"), reply(QStringLiteral("%ipfilter"),
                                                     QStringLiteral("1~10.0.0.7~192.168.1.0~")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!confirming || confirming->isHidden());
}

// Puts a file of the same name in the way of a move, first when a module is added and then when it
// is deactivated.
TEST_F(PrefPanelTest, AFailedModuleMoveShowsTheSystemsErrorCode)
{
    QTemporaryDir data;
    const QString modules = data.filePath(QStringLiteral("Modules"));
    const QString elsewhere = data.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(modules) && QDir().mkpath(elsewhere));
    // Opening a file for writing creates it, so both places hold a Sales.json before the page is
    // shown.
    for (const QString& file :
         {modules + QStringLiteral("/Sales.json"), elsewhere + QStringLiteral("/Sales.json")}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    // Set before the page is opened, so that its list comes from this folder.
    lager->info.modulesFolder = modules;
    choose(Modules);
    ASSERT_EQ(window->shownPage(), PrefPanel::ModulesPage);

    dialogs->chosenPaths = {elsewhere + QStringLiteral("/Sales.json")};
    click("ModuleAdd");
    ASSERT_FALSE(dialogs->messages.isEmpty());
    const QStringList lines = dialogs->messages.back().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << dialogs->messages.back().toStdString();
    // Taken from the platform's own constant, as the number behind it is up to the system.
    EXPECT_EQ(lines[0], QStringLiteral("Error %1").arg(EEXIST));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Sales.json")));
    // A refused move must leave the source where it was.
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/Sales.json")));

    // A second copy in "Deactivated Modules" refuses the deactivation alike.
    QDir(modules).mkpath(ModuleFiles::DeactivatedFolder);
    QFile copy(modules + QLatin1Char('/') + ModuleFiles::DeactivatedFolder +
               QStringLiteral("/Sales.json"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    auto* list = find<MediumList>("ModulesList");
    ASSERT_EQ(list->rowCount(), 1);
    list->setSelectedRow(0);
    click("ModuleDeactivate");
    // Only the first line, which carries the code, is compared.
    EXPECT_EQ(dialogs->messages.back().section(QLatin1Char('\n'), 0, 0),
              QStringLiteral("Error %1").arg(EEXIST));
}

TEST_F(PrefPanelTest, ARemovedServerTurnsTheWindowToTheSelectionOrClosesIt)
{
    // Unsaved edits of a removed server have nowhere to go: nothing is asked.
    type("GeneralNameEdit", QStringLiteral("Neu"));
    // The list changes first and the window is told afterwards, as it then looks for its server in
    // the new list.
    servers.servers.removeFirst();
    window->ServerListChanged(0);
    EXPECT_EQ(window->ServerID, QStringLiteral("AB2C"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Preferences Büro (AB2C)"));
    // The typed name is gone; the field belongs to AB2C now.
    EXPECT_EQ(find<QLineEdit>("GeneralNameEdit")->text(), QStringLiteral("Büro"));
    EXPECT_TRUE(dialogs->questions.isEmpty());

    // A reading that keeps the window's server changes nothing.
    window->ServerListChanged(1);
    EXPECT_EQ(window->ServerID, QStringLiteral("AB2C"));

    // Closing may delete the window at once or later, and this pointer allows for both.
    const QPointer<PrefPanel> open = window;
    // With no server left there is nothing to turn to, so the window closes.
    servers.servers.clear();
    window->ServerListChanged(0);
    EXPECT_TRUE(open.isNull() || !open->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(PrefPanel::instance(), nullptr);
    EXPECT_FALSE(HandleModule::PrefPanelVisible);
    EXPECT_TRUE(dialogs->questions.isEmpty());
}

} // namespace
} // namespace kestovan
