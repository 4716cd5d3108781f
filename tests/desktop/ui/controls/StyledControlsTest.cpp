// The styled fields, check boxes and labels: what they look like once their
// window opens, the window's chance to change that, and their reports.
#include "WidgetTesting.h"
#include "desktop/ui/controls/FieldCaptionStatic.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SmallStatic.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Adds nothing to its base, whose constructor makes the QApplication. Without that, the first
// QWidget in a test body would abort the process.
class StyledControls : public test::WidgetTest
{
protected:
};

} // namespace

// Covers the whole opening: fonts before it, then font, size, weight and colour after it, and last
// a change of setting that comes too late.
TEST_F(StyledControls, OpenWithTheirWindowInTheSystemFontAtTheirSizes)
{
    QWidget window;
    window.resize(300, 200);
    auto* edit = new MediumEdit(&window);
    auto* check = new MediumCheck(QStringLiteral("Autostart"), &window);
    auto* medium = new MediumStatic(QStringLiteral("Name"), &window);
    auto* small = new SmallStatic(QStringLiteral("3 Benutzer"), &window);
    auto* caption = new FieldCaptionStatic(QStringLiteral("Port"), &window);
    auto* smallCaption = new FieldCaptionStatic(QStringLiteral("Port"), &window);
    // Set before the window opens, so this caption opens at 10 while the other one of its class
    // opens at 12.
    smallCaption->setSmall(true);
    // A control that the window keeps hidden at first opens with the others.
    small->hide();

    const struct
    {
        QWidget* control;
        int size;
    } expected[] = {{edit, 12},  {check, 12},   {medium, 12},
                    {small, 10}, {caption, 12}, {smallCaption, 10}};
    // Proves that the constructors leave the font alone. Otherwise the Inter check below could
    // pass without the opening having styled anything.
    for (const auto& e : expected)
        EXPECT_NE(e.control->font().family(), QStringLiteral("Inter"));

    test::showAndWait(window);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.control->metaObject()->className());
        EXPECT_EQ(e.control->font().family(), QStringLiteral("Inter"));
        EXPECT_EQ(e.control->font().pixelSize(), e.size);
        EXPECT_FALSE(e.control->font().bold());
    }
    // The blue belongs to the captions, small or not. The plain label is checked against it so
    // that a colour set on every label would fail.
    const QColor blue(75, 105, 151);
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), blue);
    EXPECT_EQ(smallCaption->palette().color(QPalette::WindowText), blue);
    EXPECT_NE(medium->palette().color(QPalette::WindowText), blue);
    EXPECT_EQ(medium->textFormat(), Qt::PlainText);

    // Small is read once, at the opening.
    caption->setSmall(true);
    // Another show() does not style the control again, so the size stays 12 although
    // setSmall(true) gave smallCaption 10.
    caption->show();
    EXPECT_EQ(caption->font().pixelSize(), 12);
}

TEST_F(StyledControls, TheWindowsOpenHandlerRunsOnTheStyledControlAndWins)
{
    QWidget window;
    auto* label = new MediumStatic(QStringLiteral("ID"), &window);
    // Starts at 0 so that a handler that did not run fails the check for 12.
    int sizeSeenByHandler = 0;
    QObject::connect(label, &MediumStatic::Open, label, [&] {
        sizeSeenByHandler = label->font().pixelSize();
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, QColor(0x99, 0x99, 0x99));
        label->setPalette(p);
        // This QFont constructor takes points, not pixels, so the check below reads pointSize().
        // pixelSize() would return -1 for such a font.
        label->setFont(QFont(label->font().family(), 16));
    });
    auto* check = new MediumCheck(QStringLiteral("01"), &window);
    auto* early = new MediumCheck(QStringLiteral("02"), &window);
    early->Smaller(); // before the opening: the opening sets 12 again
    // Runs after the opening has set 12, so here the smaller size lasts, unlike the one set on the
    // other check box.
    QObject::connect(check, &MediumCheck::Open, check, [check] { check->Smaller(); });

    test::showAndWait(window);
    EXPECT_EQ(sizeSeenByHandler, 12);
    EXPECT_EQ(label->font().pointSize(), 16);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0x99, 0x99, 0x99));
    EXPECT_EQ(check->font().pixelSize(), 10);
    EXPECT_EQ(early->font().pixelSize(), 12);
    early->Smaller();
    EXPECT_EQ(early->font().pixelSize(), 10);
}

// Two exception types, one from the runtime_error and one from the logic_error branch, have to end
// as log lines and must not escape into Qt's event handling.
TEST_F(StyledControls, AFailingOpenHandlerIsReportedOnceUnderTheControlsPlace)
{
    // Declared before the window so that it is destroyed after it: the sink stays in place for the
    // window's whole life.
    test::CapturedLog log;
    QWidget window;
    auto* check = new MediumCheck(&window);
    QObject::connect(check, &MediumCheck::Open, check, [] { throw std::runtime_error("x"); });
    auto* label = new SmallStatic(&window);
    QObject::connect(label, &SmallStatic::Open, label, [] { throw std::out_of_range("x"); });
    test::showAndWait(window);
    // Gives the event loop time to deliver anything still queued, so that a second report would be
    // in the list when it is compared.
    QTest::qWait(10);
    EXPECT_EQ(log.places(), (QStringList{"MediumCheck.Open", "SmallStatic.Open"}));
    // The styling before the failing handler stays.
    EXPECT_EQ(check->font().pixelSize(), 12);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(StyledControls, APressInAnEditGoesToTheWindowWhichMayClaimIt)
{
    QWidget window;
    window.resize(200, 40);
    auto* edit = new MediumEdit(&window);
    edit->setGeometry(10, 10, 150, 22);
    edit->setText(QStringLiteral("Kestovan"));
    test::showAndWait(window);

    // Without a handler the answer is false and the field places its cursor.
    edit->setCursorPosition(8);
    // The text has eight characters, so the cursor stands at its end. A press 3 pixels from the
    // left edge moves it to 0, which shows that the field handled the press.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(3, 11));
    EXPECT_EQ(edit->cursorPosition(), 0);

    QPoint seen;
    bool claim = true;
    // Captures claim by reference, so changing the variable later changes the answer without
    // setting a new handler.
    edit->setMouseDownHandler([&](int x, int y) {
        seen = QPoint(x, y);
        return claim;
    });
    edit->setCursorPosition(8);
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, 12));
    // The handler gets the field's own coordinates. In the window's they would be (14, 22), as the
    // field stands at (10, 10).
    EXPECT_EQ(seen, QPoint(4, 12));
    EXPECT_EQ(edit->cursorPosition(), 8);

    claim = false;
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, 12));
    // The claimed press left the cursor at 8, so reaching 0 now is the work of this unclaimed
    // press.
    EXPECT_EQ(edit->cursorPosition(), 0);

    test::CapturedLog log;
    // The return type has to be written out: a body that just throws would be deduced as void and
    // would not fit the handler.
    edit->setMouseDownHandler([](int, int) -> bool { throw std::runtime_error("x"); });
    edit->setCursorPosition(8);
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, 12));
    EXPECT_EQ(log.places(), QStringList{"MediumEdit.MouseDown"});
    EXPECT_EQ(edit->cursorPosition(), 0); // a failed handler answers false
}
