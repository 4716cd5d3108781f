/*
 * Picks a window's opening position in two steps: the saved left edge alone selects a screen, then
 * the saved top is checked against that screen. Screen 0 has to be the main one, because both the
 * fallback and the comparisons build on it; the list made from the running desktop keeps that
 * order.
 */
#include "desktop/ui/main/Placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestovan::Placement {
namespace {

// The saved position on screen k: the left edge as saved; the top as saved
// unless the title bar would lie above the screen's usable area, and the
// fallback when it lies below the screen, where the window could not be reached.
std::optional<QPoint> keptOn(qint64 left, qint64 top, const Screen& screen, const QPoint& home)
{
    // The bottom is one past the last row, so with a bottom of 1080 a top of 1079 is kept and 1080
    // goes home.
    if (top >= screen.bottom)
        return home;
    const qint64 y = top >= screen.availableTop ? top : home.y();
    return QPoint(static_cast<int>(left), static_cast<int>(y));
}

} // namespace

QPoint fallback(const QList<Screen>& screens)
{
    return {0, screens.isEmpty() ? 0 : screens.first().availableTop};
}

std::optional<QPoint> place(qint64 L, qint64 P, const QList<Screen>& s)
{
    const QPoint home = fallback(s);
    if (s.isEmpty())
        return home;
    auto onScreen = [&](qint64 left, qint64 top, const Screen& screen) {
        return keptOn(left, top, screen, home);
    };
    // Edges are added in 64 bits, so a left edge plus a width cannot overflow an int.
    auto W = [&](int k) { return static_cast<qint64>(s[k].width); };
    auto A = [&](int k) { return static_cast<qint64>(s[k].availableLeft); };

    // With screen 0 at 0, 1920 wide, and screen 1 at 1920, 1280 wide, a left of 2000 lands on
    // screen 1 and 3300 goes home.
    if (s.size() == 2) {
        if (L > W(0))
            return L > A(1) + W(1) ? std::optional(home) : onScreen(L, P, s[1]);
        if (L >= A(0))
            return onScreen(L, P, s[0]);
        return L < A(1) ? std::optional(home) : onScreen(L, P, s[1]);
    }
    if (s.size() == 3) {
        if (L > W(0)) {
            if (L > A(1) + W(1)) {
                if (L > A(2) && L < A(2) + W(2))
                    return onScreen(L, P, s[2]);
                return home;
            }
            if (L > A(1))
                return onScreen(L, P, s[1]);
            return std::nullopt;
        }
        if (L >= A(0))
            return onScreen(L, P, s[0]);
        if (L < A(1))
            return L > A(2) ? onScreen(L, P, s[2]) : std::optional(home);
        if (L > A(1))
            return onScreen(L, P, s[1]);
        return std::nullopt;
    }
    if (L > W(0) || L < A(0))
        return home;
    return onScreen(L, P, s[0]);
}

QList<Screen> desktopScreens()
{
    QList<Screen> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    QList<QScreen*> all = QGuiApplication::screens();
    if (primary) {
        all.removeAll(primary);
        all.prepend(primary);
    }
    for (QScreen* screen : all) {
        const QRect full = screen->geometry();
        const QRect available = screen->availableGeometry();
        // QRect::bottom() would be one less than top plus height.
        screens.append(
            {full.width(), available.left(), available.top(), full.top() + full.height()});
    }
    return screens;
}

} // namespace kestovan::Placement
