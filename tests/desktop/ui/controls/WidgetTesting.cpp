/*
 * Opens widgets on a Qt platform without a screen, paints them into images and plays pointer input
 * to them. The input goes to the native window rather than to the widget, so points are first
 * mapped from widget to window coordinates. That handle exists once the window has been created,
 * so showAndWait() comes before pointer calls.
 */
#include "WidgetTesting.h"

#include <QApplication>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace kestovan::test {

void ensureApplication()
{
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they have to outlive this function.
    static int argc = 1;
    static char name[] = "controls_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives until the process ends
}

QStringList CapturedLog::places() const
{
    static const QRegularExpression place(
        QStringLiteral(R"(^\[Kestovan Error (.*)\.\d+0\.\d+\.\d+\])"));
    QStringList result;
    for (const QString& line : lines)
        result.append(place.match(line).captured(1));
    return result;
}

QImage picture(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void showAndWait(QWidget& window)
{
    window.show();
    // A failed ASSERT returns from this helper alone; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
}

namespace {

QWindow* handleOf(QWidget* widget)
{
    return widget->window()->windowHandle();
}

QPoint inWindow(QWidget* widget, QPoint at)
{
    return widget->mapTo(widget->window(), at);
}

} // namespace

void pointerMove(QWidget* widget, QPoint at)
{
    QTest::mouseMove(handleOf(widget), inWindow(widget, at));
}

void pointerPress(QWidget* widget, QPoint at)
{
    pointerMove(widget, at);
    QTest::mousePress(handleOf(widget), Qt::LeftButton, {}, inWindow(widget, at));
}

void pointerRelease(QWidget* widget, QPoint at)
{
    QTest::mouseRelease(handleOf(widget), Qt::LeftButton, {}, inWindow(widget, at));
}

void pointerClick(QWidget* widget, QPoint at)
{
    pointerPress(widget, at);
    pointerRelease(widget, at);
}

} // namespace kestovan::test
