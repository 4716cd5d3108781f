#include "desktop/ui/main/Placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace kestovan::Placement {
namespace {

// The saved position on screen k: the left edge as saved; the top as saved
// unless it would hide the title bar, and the fallback when it lies below the
// screen, where the window could not be reached.
std::optional<QPoint> onScreen(qint64 left, qint64 top, const Screen& screen)
{
    if (top >= screen.bottom)
        return Fallback;
    const qint64 y = top >= screen.top + TitleBarRoom ? top : Fallback.y();
    return QPoint(static_cast<int>(left), static_cast<int>(y));
}

} // namespace

std::optional<QPoint> place(qint64 L, qint64 P, const QList<Screen>& s)
{
    if (s.isEmpty())
        return Fallback;
    auto W = [&](int k) { return static_cast<qint64>(s[k].width); };
    auto A = [&](int k) { return static_cast<qint64>(s[k].availableLeft); };

    if (s.size() == 2) {
        if (L > W(0))
            return L > A(1) + W(1) ? std::optional(Fallback) : onScreen(L, P, s[1]);
        if (L >= A(0))
            return onScreen(L, P, s[0]);
        return L < A(1) ? std::optional(Fallback) : onScreen(L, P, s[1]);
    }
    if (s.size() == 3) {
        if (L > W(0)) {
            if (L > A(1) + W(1)) {
                if (L > A(2) && L < A(2) + W(2))
                    return onScreen(L, P, s[2]);
                return Fallback;
            }
            if (L > A(1))
                return onScreen(L, P, s[1]);
            return std::nullopt;
        }
        if (L >= A(0))
            return onScreen(L, P, s[0]);
        if (L < A(1))
            return L > A(2) ? onScreen(L, P, s[2]) : std::optional(Fallback);
        if (L > A(1))
            return onScreen(L, P, s[1]);
        return std::nullopt;
    }
    if (L > W(0) || L < A(0))
        return Fallback;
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
        screens.append({full.width(), available.left(), full.top(), full.top() + full.height()});
    }
    return screens;
}

} // namespace kestovan::Placement
