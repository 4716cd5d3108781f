// The drawn push button: its faces and caption, the click that raises Action,
// the disabled state, the opening, and the pop-up rows.
#include "desktop/ui/controls/Button.h"

#include "WidgetTesting.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// The button is 120 by 22, and the expected columns and pointer positions in the tests follow from
// that size. It stands 20 pixels inside the window, so a pointer at x = -15 has left the button
// but is still over the window.
class ButtonTest : public test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(200, 60);
        button = new Button(QStringLiteral("Start Server"), &window);
        button->setGeometry(20, 20, 120, 22);
        // The spy listens from before the window is shown, so an Action raised while opening would
        // be counted too.
        actions = std::make_unique<QSignalSpy>(button, &Button::Action);
    }

    // Kept out of SetUp because some tests must set the caption, the pop-up mode or the default
    // state before the button opens.
    void showWindow() { test::showAndWait(window); }
    // A point near the top left corner, clear of the centred caption.
    QColor faceColour() { return test::picture(*button).pixelColor(4, 4); }

    // Declared first and so destroyed last: the spy goes before the window, which then deletes the
    // button as its child.
    QWidget window;
    Button* button = nullptr;
    std::unique_ptr<QSignalSpy> actions;
};

// The columns and the darkest red value of the caption's ink.
struct Ink
{
    // Both columns stay -1 when no ink is found.
    int left = -1;
    int right = -1;
    int darkest = 255;
};

// A pixel counts as ink when its red is more than 12 below that of the face, so the caller must
// pass the face colour the button has at that moment. On the hover face, red 228, ink starts below
// 216, which still takes in the grey of a disabled caption.
Ink inkOf(const QImage& image, const QColor& face)
{
    Ink ink;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < face.red() - 12) {
                // Columns are visited from left to right, so the first hit fixes left and the
                // latest one moves right.
                ink.left = ink.left < 0 ? x : ink.left;
                ink.right = x;
                ink.darkest = std::min(ink.darkest, c.red());
            }
        }
    }
    return ink;
}

} // namespace

TEST_F(ButtonTest, DrawsItsFaceByStateAndCentresItsCaption)
{
    showWindow();
    EXPECT_EQ(faceColour(), QColor(240, 242, 242));
    const QImage idle = test::picture(*button);
    const Ink ink = inkOf(idle, QColor(240, 242, 242));
    ASSERT_GE(ink.left, 0);
    EXPECT_LE(ink.darkest, 100); // RGB(68, 68, 68) at the stems
    // Both columns belong to the ink, hence the + 1: ink in columns 30 to 89 has its middle at 60,
    // half the button's width.
    EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, 60, 2);

    test::pointerMove(button, {10, 10});
    EXPECT_TRUE(button->MouseInside());
    EXPECT_EQ(faceColour(), QColor(228, 230, 230));
    test::pointerPress(button, {10, 10});
    EXPECT_TRUE(button->MousePressed());
    EXPECT_EQ(faceColour(), QColor(134, 136, 136));
    test::pointerRelease(button, {10, 10});
    // The pointer is still over the button after the release, so the hover face returns and not
    // the idle one.
    EXPECT_EQ(faceColour(), QColor(228, 230, 230));

    button->Enable(false);
    // Disabling does not take away the hover face while the pointer stays, so the ink is measured
    // against 228.
    const Ink grey = inkOf(test::picture(*button), QColor(228, 230, 230));
    EXPECT_GE(grey.darkest, 195);
    EXPECT_LE(grey.darkest, 215);

    button->setCaption(QString());
    // Without a caption no ink is left, which shows that the grey measured above was the caption's
    // and not part of the frame.
    EXPECT_EQ(inkOf(test::picture(*button), QColor(228, 230, 230)).left, -1);
}

TEST_F(ButtonTest, ALongCaptionIsCutToTheButtonsWidth)
{
    button->setCaption(QStringLiteral("Datenbank sichern und wiederherstellen"));
    button->resize(80, 22);
    showWindow();
    const QColor face(240, 242, 242);
    Ink ink = inkOf(test::picture(*button), face);
    // The limit leaves 12 of the 80 pixels free. The lower bound makes sure that the caption is
    // cut close to the limit and not dropped.
    EXPECT_LE(ink.right - ink.left + 1, 68);
    EXPECT_GT(ink.right - ink.left + 1, 50);

    // In pop-up mode the caption keeps clear of the mark at the right.
    button->setHasPopup(true);
    QImage image = test::picture(*button);
    // The mark would count as ink, so the 14 columns at the right are cut off before measuring.
    // Both bounds below are likewise 14 less than without the mark.
    image = image.copy(0, 0, 80 - 14, 22);
    ink = inkOf(image, face);
    EXPECT_LE(ink.right - ink.left + 1, 54);
    EXPECT_GT(ink.right - ink.left + 1, 36);
}

TEST_F(ButtonTest, AClickRaisesActionOnlyWhenReleasedOverTheButton)
{
    showWindow();
    test::pointerClick(button, {30, 10});
    EXPECT_EQ(actions->count(), 1);
    EXPECT_FALSE(button->MousePressed());
    EXPECT_TRUE(button->MouseInside());

    // The right and bottom edges still count as inside.
    test::pointerPress(button, {30, 10});
    // The last pixel of the button is (119, 21), so this point lies one past it in both directions
    // and still counts. The release at x = 121 further down is the first column that does not.
    test::pointerRelease(button, {120, 22});
    EXPECT_EQ(actions->count(), 2);

    test::pointerPress(button, {30, 10});
    test::pointerRelease(button, {121, 10});
    EXPECT_EQ(actions->count(), 2);
    EXPECT_FALSE(button->MousePressed());
    EXPECT_FALSE(button->MouseInside());
}

TEST_F(ButtonTest, ADisabledButtonIgnoresThePointerAndNeverActs)
{
    showWindow();
    button->Enable(false);
    test::pointerMove(button, {30, 10});
    EXPECT_FALSE(button->MouseInside());
    test::pointerClick(button, {30, 10});
    EXPECT_FALSE(button->MousePressed());
    EXPECT_EQ(actions->count(), 0);

    // Enabled again, it reacts from the next time the pointer comes in.
    button->Enable(true);
    // The pointer was already over the button when it was enabled. The click acts all the same,
    // but MouseInside stays false until the pointer has left and come back.
    test::pointerClick(button, {31, 10});
    EXPECT_EQ(actions->count(), 1);
    EXPECT_FALSE(button->MouseInside());
    test::pointerMove(button, {-15, 10});
    test::pointerMove(button, {30, 10});
    EXPECT_TRUE(button->MouseInside());

    // Disabled while held down: the release shows the normal face but does not act.
    test::pointerPress(button, {30, 10});
    button->Enable(false);
    test::pointerRelease(button, {30, 10});
    EXPECT_EQ(actions->count(), 1);
    EXPECT_FALSE(button->MousePressed());
    // Disabled under the pointer, it keeps the hover face until the pointer leaves.
    EXPECT_TRUE(button->MouseInside());
    test::pointerMove(button, {-15, 10});
    EXPECT_FALSE(button->MouseInside());
}

TEST_F(ButtonTest, DefaultDisabledTakesEffectBeforeTheWindowsOpenHandler)
{
    auto* other = new Button(QStringLiteral("Benutzer entfernen"), &window);
    other->setGeometry(20, 0, 120, 20);
    other->setDefaultDisabled(true);
    button->setDefaultDisabled(true);
    // Starts as false, so the test also fails if eOpen is never raised.
    bool disabledInHandler = false;
    QObject::connect(button, &Button::eOpen, button, [&] {
        disabledInHandler = button->Disabled();
        // Enabling here must last: the default is applied before the handler and not again after
        // it. The other button has no handler and shows the default staying in force.
        button->Enable(true);
    });
    // Setting the default does not disable the button by itself; that happens on opening.
    EXPECT_FALSE(other->Disabled());
    showWindow();
    EXPECT_TRUE(disabledInHandler);
    EXPECT_FALSE(button->Disabled());
    EXPECT_TRUE(other->Disabled());
}

TEST_F(ButtonTest, APressInPopUpModeLeavesTheButtonAloneAndRaisesNoAction)
{
    button->setHasPopup(true);
    button->setCaption(QStringLiteral("Datenbank sichern und wiederherstellen"));
    showWindow();
    test::pointerClick(button, {30, 10});
    EXPECT_EQ(actions->count(), 0);
    EXPECT_FALSE(button->MousePressed());
    // The press does not leave a hover state behind either, so the picture below is measured
    // against the idle face.
    EXPECT_FALSE(button->MouseInside());
    // The caption keeps clear of the pop-up mark at the right.
    const Ink ink = inkOf(test::picture(*button), QColor(240, 242, 242));
    // Ink at column 106 or beyond can only be the mark, as column 104, checked below, is plain
    // face.
    EXPECT_GE(ink.right, 120 - 14); // the mark
    const QImage image = test::picture(*button);
    EXPECT_EQ(image.pixelColor(120 - 16, 11), QColor(240, 242, 242)); // the gap before it
}

TEST_F(ButtonTest, PopUpRowsAreMarkedByValue)
{
    const char* values[] = {"daily", "Weekly", "weekly", "monthly"};
    // The text is the value in upper case, so a mix-up of the two shows. Two values differ in
    // letter case alone, to give one search two matches.
    for (const char* v : values)
        button->AddRow(QString::fromLatin1(v).toUpper(), QString::fromLatin1(v));
    auto marks = [&] {
        QString m;
        // Rows count from 1.
        for (int n = 1; n <= button->PopupRows(); ++n)
            m += button->PopupCheck(n) ? QLatin1Char('x') : QLatin1Char('.');
        return m;
    };
    // Values match in any letter case. With false as the last argument the first match is marked
    // and the second "weekly" row is left alone.
    button->CheckRow(QStringLiteral("WEEKLY"), true, false);
    EXPECT_EQ(marks(), QStringLiteral(".x.."));
    button->CheckRow(QStringLiteral("weekly"), true, true);
    EXPECT_EQ(marks(), QStringLiteral(".xx."));
    button->CheckRow(QStringLiteral("never"), true, false);
    EXPECT_EQ(marks(), QStringLiteral(".xx."));
    // With true as the last argument every row is set by whether it matches: "weekly" marks rows 2
    // and 3, and a value found nowhere clears them all. With false the same unknown value changed
    // nothing.
    button->CheckRow(QStringLiteral("never"), true, true);
    EXPECT_EQ(marks(), QStringLiteral("...."));
    EXPECT_EQ(button->PopupText(1), QStringLiteral("DAILY"));

    button->DeleteAllRows();
    EXPECT_EQ(button->PopupRows(), 0);
    // After the rows are deleted, numbering starts again at 1.
    button->AddRow(QStringLiteral("Eins"), QStringLiteral("1"));
    EXPECT_EQ(button->PopupRows(), 1);
    EXPECT_EQ(button->PopupValue(1), QStringLiteral("1"));
}
