// Controls that keep their distances to the edges they are bound to, checked
// against the main window's layout at its design size and when resized.
#include "desktop/ui/controls/Anchoring.h"

#include "WidgetTesting.h"

#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Each test gets a fresh window of 750 by 600, the size at which the rectangles below hold
// unchanged, with the controls placed and the window shown.
class AnchoringTest : public test::WidgetTest
{
protected:
    void SetUp() override
    {
        window.resize(750, 600);
        const Anchors ltr = Anchor::Left | Anchor::Top | Anchor::Right;
        add("UserList", {210, 155, 520, 335}, ltr);
        add("StartButton", {611, 99, 120, 22}, Anchor::Top | Anchor::Right);
        add("KillUserButton", {210, 500, 128, 22}, Anchor::Left | Anchor::Top);
        add("ServerListCanvas", {0, 44, 190, 556}, Anchor::Left | Anchor::Top | Anchor::Bottom);
        add("ServerStatusListbox", {210, 559, 520, 18}, ltr | Anchor::Bottom);
        add("DbVersionState", {210, 577, 388, 15}, Anchor::Left | Anchor::Right | Anchor::Bottom);
        add("DbVersion", {610, 577, 126, 15}, Anchor::Right | Anchor::Bottom);
        // A hidden widget hears of its resizes only when it is shown.
        test::showAndWait(window);
    }

    void add(const char* name, QRect rect, Anchors anchors)
    {
        // The window owns the control and deletes it, so nothing here frees it.
        auto* w = new QWidget(&window);
        w->setObjectName(QString::fromLatin1(name));
        place(w, rect, anchors);
    }

    QRect at(const char* name) const
    {
        // The name must be one passed to add, as findChild gives null for an unknown one. The
        // geometry is relative to the window.
        return window.findChild<QWidget*>(QString::fromLatin1(name))->geometry();
    }

    QWidget window;
};

} // namespace

TEST_F(AnchoringTest, ControlsFollowTheEdgesTheyAreBoundTo)
{
    EXPECT_EQ(at("UserList"), QRect(210, 155, 520, 335));
    EXPECT_EQ(at("DbVersion"), QRect(610, 577, 126, 15));

    // At 1000 wide the window has gained 250: bound left and right, UserList widens from 520 to
    // 770; bound right without left, StartButton moves from 611 to 861. At 800 high it has gained
    // 200: ServerStatusListbox, bound top and bottom, grows from 18 to 218, and DbVersion moves
    // from 577 to 777.
    const struct
    {
        QSize size;
        const char* name = nullptr;
        QRect expected;
    } cases[] = {
        {{1000, 600}, "UserList", {210, 155, 770, 335}},
        {{1000, 600}, "StartButton", {861, 99, 120, 22}},
        {{1000, 600}, "KillUserButton", {210, 500, 128, 22}},
        {{1000, 600}, "DbVersion", {860, 577, 126, 15}},
        {{1000, 600}, "DbVersionState", {210, 577, 638, 15}},
        {{750, 800}, "ServerStatusListbox", {210, 559, 520, 218}},
        {{750, 800}, "DbVersionState", {210, 777, 388, 15}},
        {{750, 800}, "DbVersion", {610, 777, 126, 15}},
        {{750, 800}, "ServerListCanvas", {0, 44, 190, 756}},
        {{750, 800}, "UserList", {210, 155, 520, 335}},
        // Shorter than designed: sizes stop at zero.
        {{750, 400}, "ServerStatusListbox", {210, 559, 520, 0}},
        {{750, 600}, "ServerStatusListbox", {210, 559, 520, 18}},
    };
    // The cases share one window and run in order. The last one follows a height squeezed to 0 and
    // expects 18 again, so the distances must survive the squeeze and not be taken anew from the
    // current geometry.
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2x%3")
                         .arg(c.name)
                         .arg(c.size.width())
                         .arg(c.size.height())
                         .toStdString());
        window.resize(c.size);
        EXPECT_EQ(at(c.name), c.expected);
    }
}

TEST_F(AnchoringTest, ALaterPlacementIsReadInDesignCoordinates)
{
    // The window is now 250 wider and 100 higher than designed, so a control given at (600, 500)
    // and bound right and bottom lands at (850, 600) at once, without a further resize.
    window.resize(1000, 700);
    add("Late", {600, 500, 100, 20}, Anchor::Right | Anchor::Bottom);
    EXPECT_EQ(at("Late"), QRect(850, 600, 100, 20));
    // Placing again replaces the earlier binding.
    auto* late = window.findChild<QWidget*>(QStringLiteral("Late"));
    // Under the earlier binding the resize below would put the control at (600, 500) with its old
    // size.
    place(late, {10, 10, 50, 20}, Anchor::Left | Anchor::Top);
    window.resize(750, 600);
    EXPECT_EQ(late->geometry(), QRect(10, 10, 50, 20));

    QWidget orphan;
    EXPECT_THROW(place(&orphan, {0, 0, 1, 1}, Anchor::Left), std::invalid_argument);
}
