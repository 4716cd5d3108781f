// The drawn rectangle base, the server navigation button and its fade timer.
#include "FakeServerList.h"
#include "WidgetTesting.h"
#include "desktop/ui/controls/BaseRectClass.h"
#include "desktop/ui/controls/FadeTimer.h"
#include "desktop/ui/controls/NavButtonClass.h"

#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

using namespace kestovan;
using test::FakeServerList;

namespace {

struct Recorder : BaseRectClass
{
    QStringList seen;
    void eSetN(const QString& name, qint64 value) override
    {
        seen.append(QStringLiteral("%1=%2").arg(name).arg(value));
    }
    qint64 eGetN(const QString& name) const override { return name == QLatin1String("z") ? 9 : 0; }
    void eMouseMove(qint64, qint64) override { throw std::out_of_range("x"); }
};

class NavButtonTest : public test::WidgetTest
{
protected:
    QImage draw(int height = 12 + 26 * 3 + 2)
    {
        QImage image(list.width, height, QImage::Format_ARGB32);
        image.fill(QColor(255, 0, 255));
        QPainter g(&image);
        for (auto& b : list.buttons) {
            if (b)
                b->Draw(g);
        }
        return image;
    }

    FakeServerList list;
};

// Whether a pixel shows more of colour c than of an idle row's background,
// which allows for the smoothed edge of a round shape.
bool mostly(QColor pixel, QColor c)
{
    const QColor idle(245, 248, 248);
    auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    return distance(pixel, c) < distance(pixel, idle);
}

// The first column from the right in row y that is mostly colour c, or -1.
// Only the right part of a row is searched, where the pill stands and the
// short captions of these tests do not reach.
int rightmostOf(const QImage& image, int y, const QColor& c)
{
    for (int x = image.width() - 1; x >= 120; --x) {
        if (mostly(image.pixelColor(x, y), c))
            return x;
    }
    return -1;
}

bool hasInk(const QImage& image, const QRect& area, const std::function<bool(QColor)>& is)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (is(image.pixelColor(x, y)))
                return true;
        }
    }
    return false;
}

} // namespace

TEST(BaseRect, HitsIncludeAllFourEdgesAndNamedNumbersReadTheRectangle)
{
    Recorder r;
    r.SetCoordinates(10, 20, 30, 40);
    EXPECT_TRUE(r.Hit(40, 60));
    EXPECT_TRUE(r.Hit(10, 20));
    EXPECT_FALSE(r.Hit(9, 20));
    EXPECT_FALSE(r.Hit(10, 61));
    EXPECT_EQ(r.Right(), 40);
    EXPECT_EQ(r.Bottom(), 60);
    EXPECT_EQ(r.XX(10), 0);
    EXPECT_EQ(r.YY(5), -15);

    r.SetN(QStringLiteral("w"), 80);
    r.SetN(QStringLiteral("R"), 5); // read only: goes to the subclass
    EXPECT_EQ(r.Width, 80);
    EXPECT_EQ(r.GetN(QStringLiteral("r")), 90);
    EXPECT_EQ(r.GetN(QStringLiteral("B")), 60);
    EXPECT_EQ(r.GetN(QStringLiteral("z")), 9);
    EXPECT_EQ(r.seen, QStringList{"R=5"});

    BaseRectClass plain;
    EXPECT_EQ(plain.GetN(QStringLiteral("X")), 0);
    EXPECT_FALSE(plain.Accepts(QStringLiteral("X")));

    test::CapturedLog log;
    r.MouseMove(1, 1);
    EXPECT_EQ(log.places(), QStringList{"BaseRectClass.MouseMove"});
}

TEST_F(NavButtonTest, IsBuiltAcrossTheListWithItsFadeTimer)
{
    NavButtonClass& b = list.add(QStringLiteral("Büro"), true, QStringLiteral("red"));
    EXPECT_EQ(b.Left, 0);
    EXPECT_EQ(b.Top, 12);
    EXPECT_EQ(b.Width, 189);
    EXPECT_EQ(b.Height, 26);
    EXPECT_EQ(b.UserCounter, 0);
    EXPECT_EQ(b.Fader().Type(), QStringLiteral("kNAV"));
    EXPECT_EQ(b.Fader().Number(), 1);
    EXPECT_FALSE(b.Fader().running());
    // A wider canvas later changes nothing until the list is rebuilt.
    list.width = 300;
    b.Action(QStringLiteral("RESIZE"));
    EXPECT_EQ(b.Width, 189);
}

TEST_F(NavButtonTest, HoverLightsTheBodyOrTheNewButtonZoneAndStartsTheFade)
{
    NavButtonClass& b = list.add(QStringLiteral("A"), false);
    b.HasNewBut = true;
    b.MouseMove(189 - 28, 10);
    EXPECT_TRUE(b.ACTIVE);
    EXPECT_FALSE(b.ACTIVENew);
    EXPECT_TRUE(b.Fader().running());
    EXPECT_EQ(list.repaints, 0); // the fade draws, not the move
    b.MouseMove(189 - 27, 10);
    EXPECT_FALSE(b.ACTIVE);
    EXPECT_TRUE(b.ACTIVENew);

    // A press in the new-button zone leaves nothing pressed or lit.
    b.MouseDown(189 - 27, 10);
    EXPECT_FALSE(b.Pressed || b.ACTIVE || b.ACTIVENew);
    EXPECT_EQ(list.repaints, 2);

    b.MouseMove(5, 10);
    b.MouseDown(5, 10);
    EXPECT_TRUE(b.Pressed);
    b.MouseUp(5, 10);
    EXPECT_FALSE(b.Pressed);
    EXPECT_TRUE(b.ACTIVE);
    b.MouseExit();
    EXPECT_FALSE(b.ACTIVE);
}

TEST_F(NavButtonTest, IdleButtonsIgnorePressesAndDeactivation)
{
    NavButtonClass& b = list.add(QStringLiteral("A"), false);
    b.MouseDown(5, 5);
    b.Action(QStringLiteral("DEACTIVATE"));
    b.Action(QStringLiteral("dragover"));
    b.Action(QStringLiteral("draginbetween"));
    EXPECT_FALSE(b.Pressed);
    EXPECT_FALSE(b.DragOver || b.DragInbetween);
    EXPECT_FALSE(b.Fader().running());
    EXPECT_EQ(list.repaints, 0);

    b.AcceptsDrop = true;
    b.Action(QStringLiteral("DragOver"));
    b.Action(QStringLiteral("draginbetween"));
    b.Action(QStringLiteral("UNDRAG"));
    EXPECT_TRUE(b.DragOver && b.DragInbetween);
    b.Action(QStringLiteral("deactivate"));
    EXPECT_FALSE(b.DragOver || b.DragInbetween);
    EXPECT_TRUE(b.Fader().running());

    b.Action(QStringLiteral("ACTIVATE"));
    EXPECT_TRUE(b.ACTIVE);
    b.UserCounter = 4;
    b.Action(QStringLiteral("usercount"));
    EXPECT_EQ(b.UserCounter, 0);
    b.SetN(QStringLiteral("MailCounter"), 6);
    EXPECT_EQ(b.UserCounter, 6);
    b.Selected = true;
    EXPECT_TRUE(b.Accepts(QStringLiteral("SELECTED")));
}

TEST_F(NavButtonTest, RowsAreDrawnInTheColourOfTheirState)
{
    NavButtonClass& idle = list.add(QStringLiteral("Idle"), true);
    NavButtonClass& lit = list.add(QStringLiteral("Lit"), false);
    NavButtonClass& selected = list.add(QStringLiteral("Selected"), false);
    lit.ACTIVE = true;
    selected.Selected = true;
    selected.Pressed = true; // selection wins over press and hover
    selected.ACTIVE = true;
    QImage image = draw();
    EXPECT_EQ(image.pixelColor(2, 14), QColor(245, 248, 248));
    EXPECT_EQ(image.pixelColor(2, 40), QColor(236, 238, 238));
    EXPECT_EQ(image.pixelColor(2, 66), QColor(219, 221, 221));
    EXPECT_EQ(image.pixelColor(2, 12 + 26 * 3 + 1), QColor(255, 0, 255)); // below the last row

    selected.Selected = false;
    image = draw();
    EXPECT_EQ(image.pixelColor(2, 66), QColor(134, 136, 136));
    EXPECT_FALSE(idle.Pressed);
}

TEST_F(NavButtonTest, ThePillShowsTheUserCountGreenWhileTheServerRuns)
{
    NavButtonClass& running = list.add(QStringLiteral("Läuft"), true);
    NavButtonClass& stopped = list.add(QStringLiteral("Steht"), false, QStringLiteral("RED"));
    NavButtonClass& hidden = list.add(QStringLiteral("Ohne"), false);
    running.UserCounter = 3;
    hidden.UserCounter = -1;
    const QColor green(0, 187, 0), grey(150, 150, 150);
    QImage image = draw();
    const int pillRow = 12 + 13; // the pill's middle row within the first button
    // The pill ends at Width - 19, whatever the count.
    EXPECT_EQ(rightmostOf(image, pillRow, green), 189 - 19 - 1);
    EXPECT_EQ(rightmostOf(image, pillRow + 26, grey), 189 - 19 - 1);
    EXPECT_EQ(rightmostOf(image, pillRow + 52, grey), -1);
    // Captions: black, and red for the red type (compared in any case).
    auto reddish = [](QColor c) { return c.red() > 150 && c.green() < 100; };
    auto dark = [](QColor c) { return c.red() < 80 && c.green() < 80; };
    EXPECT_TRUE(hasInk(image, {10, 12 + 6, 60, 14}, dark));
    EXPECT_FALSE(hasInk(image, {10, 12 + 6, 60, 14}, reddish));
    EXPECT_TRUE(hasInk(image, {10, 38 + 6, 60, 14}, reddish));
    EXPECT_EQ(stopped.UserCounter, 0);

    // A wider count widens the pill to the left; its right edge stays.
    auto leftmost = [&](const QImage& im) {
        for (int x = 120; x < im.width(); ++x) {
            if (mostly(im.pixelColor(x, pillRow), green))
                return x;
        }
        return -1;
    };
    const int narrowLeft = leftmost(image);
    running.UserCounter = 12345;
    image = draw();
    EXPECT_LT(leftmost(image), narrowLeft - 10);
    EXPECT_EQ(rightmostOf(image, pillRow, green), 189 - 19 - 1);
}

TEST_F(NavButtonTest, ALongNameIsCutBeforeThePillInTheSizeItIsDrawn)
{
    NavButtonClass& b = list.add(QStringLiteral("Lagerverwaltung Nord-West Zentrale"), true);
    auto green = [](QColor c) { return c.green() > 150 && c.red() < 90 && c.blue() < 90; };
    auto dark = [](QColor c) { return c.red() < 110 && c.green() < 110 && c.blue() < 110; };
    for (const qint64 users : {qint64(7), qint64(12345), qint64(-1)}) {
        b.UserCounter = users;
        const QImage image = draw();
        // The caption's ink ends before the pill, or before the margin
        // where there is no pill.
        int end = 189 - 16 + 10;
        if (users >= 0) {
            end = 120;
            while (end < image.width() && !green(image.pixelColor(end, 25)))
                ++end;
            ASSERT_LT(end, image.width()) << users;
        }
        EXPECT_TRUE(hasInk(image, {10, 14, 40, 10}, dark)) << users;
        EXPECT_FALSE(hasInk(image, {end - 1, 12, image.width() - end + 1, 26}, dark)) << users;
        if (users >= 0) {
            // The count's white stands on the pill, which ends at Width - 19.
            EXPECT_TRUE(hasInk(image, {end, 19, 189 - 19 - end, 13}, [](QColor c) {
                return c.red() > 230 && c.green() > 230 && c.blue() > 230;
            }));
        }
    }
}

TEST_F(NavButtonTest, AServerRowWithoutARegistryEntry)
{
    NavButtonClass& b = list.add(QStringLiteral("Neu"), true);
    list.running.pop_back(); // the registry has not caught up: the pill takes the row's colour
    QImage image = draw();
    EXPECT_EQ(rightmostOf(image, 25, QColor(0, 187, 0)), -1);
    EXPECT_EQ(rightmostOf(image, 25, QColor(150, 150, 150)), -1);
    EXPECT_TRUE(hasInk(image, {160, 14, 10, 10}, [](QColor c) { return c == Qt::white; }));

    // Number 0 names no entry at all: a report, and the row stays without caption.
    b.Number = 0;
    test::CapturedLog log;
    image = draw();
    EXPECT_EQ(log.places(), QStringList{"NavButtonClass.DrawToTarget"});
    EXPECT_EQ(image.pixelColor(2, 14), QColor(245, 248, 248));
    EXPECT_FALSE(hasInk(image, {10, 18, 60, 14}, [](QColor c) { return c.red() < 200; }));
}

TEST_F(NavButtonTest, HeaderRowsDrawTheirTitleAndParentsKeepWhatIsUnderThem)
{
    NavButtonClass& head = list.add(QStringLiteral("Server"), false, QStringLiteral("kHED"));
    NavButtonClass& parent = list.add(QStringLiteral("Gruppe"), false, QStringLiteral("khed"));
    parent.Parent = true;
    parent.AcceptsDrop = true;
    parent.Action(QStringLiteral("draginbetween"));
    const QImage image = draw();
    const QColor magenta(255, 0, 255);
    EXPECT_EQ(image.pixelColor(2, 14), QColor(245, 248, 248));
    EXPECT_EQ(image.pixelColor(2, 40), magenta);
    auto blue = [](QColor c) { return c.blue() > c.red() + 40 && c.blue() < 200; };
    EXPECT_TRUE(hasInk(image, {22, 12 + 4, 60, 14}, blue));
    EXPECT_TRUE(hasInk(image, {22, 38 + 4, 60, 14}, blue));
    // No pill on a header, and the drop line at the parent's bottom.
    EXPECT_EQ(rightmostOf(image, 25, QColor(150, 150, 150)), -1);
    EXPECT_EQ(image.pixelColor(50, 38 + 25), QColor(Qt::black));
    EXPECT_EQ(head.UserCounter, 0);
}

TEST_F(NavButtonTest, TheFadeCountsTowardsTheButtonsStateAndRepaintsEachStep)
{
    NavButtonClass& b = list.add(QStringLiteral("A"), false);
    FadeTimer& fade = b.Fader();
    auto ticks = [&](int n) {
        QList<qint64> values;
        for (int i = 0; i < n && fade.running(); ++i) {
            fade.Action();
            values.append(fade.Value());
        }
        return values;
    };

    b.MouseMove(5, 5);
    EXPECT_EQ(ticks(20), (QList<qint64>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(fade.running());
    EXPECT_EQ(list.repaints, 7);

    // Lit at 7 already: off at the first tick, one repaint.
    fade.Run();
    EXPECT_EQ(ticks(20), QList<qint64>{7});
    EXPECT_EQ(list.repaints, 8);

    // Going idle half way turns the fade round.
    b.Action(QStringLiteral("DEACTIVATE"));
    EXPECT_EQ(ticks(4), (QList<qint64>{6, 5, 4, 3}));
    b.MouseMove(5, 5);
    fade.Run(); // already running: nothing changes
    EXPECT_EQ(fade.Value(), 3);
    EXPECT_EQ(ticks(1), QList<qint64>{4});
    b.MouseExit();
    EXPECT_EQ(ticks(20), (QList<qint64>{3, 2, 1, 0}));

    // Lit and idle again before the first tick: one tick, one repaint.
    const int before = list.repaints;
    b.MouseMove(5, 5);
    b.MouseExit();
    EXPECT_EQ(ticks(20), QList<qint64>{0});
    EXPECT_EQ(list.repaints, before + 1);
}

TEST_F(NavButtonTest, TimersOfOtherKindsOrUnknownButtonsReadIdleAndDrawNothing)
{
    list.add(QStringLiteral("A"), false).ACTIVE = true;
    FadeTimer other(QStringLiteral("kACT"), 1, &list);
    FadeTimer missing(QStringLiteral("knav"), 5, &list);
    for (FadeTimer* t : {&other, &missing}) {
        t->Run();
        t->Action();
        EXPECT_FALSE(t->running());
        EXPECT_EQ(t->Value(), 0);
    }
    EXPECT_EQ(list.repaints, 0);
    FadeTimer lit(QStringLiteral("KNAV"), 1, &list);
    EXPECT_TRUE(lit.ButtonACTIVE());
}

TEST_F(NavButtonTest, TheFadeRunsOnItsOwnTimer)
{
    auto b = std::make_unique<NavButtonClass>(list, 1, QString(), QStringLiteral("AB2C"),
                                              QStringLiteral("A"), 12, 26, false,
                                              std::chrono::milliseconds(1));
    list.buttons.push_back(std::move(b));
    list.running.push_back(true);
    NavButtonClass& button = *list.buttons.back();
    button.MouseMove(5, 5);
    QTRY_VERIFY_WITH_TIMEOUT(!button.Fader().running(), 5000);
    EXPECT_EQ(button.Fader().Value(), 7);
    EXPECT_EQ(list.repaints, 7);
}
