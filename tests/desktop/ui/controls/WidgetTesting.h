// What the control tests share: one application object on the offscreen
// platform, the system log as a list of lines, and pictures of widgets.
#pragma once

#include "platform/SystemLog.h"

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <gtest/gtest.h>

namespace kestovan::test {

// Creates the application on first use; widget tests call it in their set-up.
void ensureApplication();

// The base of widget test fixtures: the application exists before any widget
// member of the fixture is made.
class WidgetTest : public ::testing::Test
{
protected:
    WidgetTest() { ensureApplication(); }
};

// Collects the error reports written while it lives.
struct CapturedLog
{
    QStringList lines;
    CapturedLog()
    {
        platform::systemlog::setSink([this](const QString& l) { lines.append(l); });
    }
    ~CapturedLog() { platform::systemlog::setSink({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // The places of the reports, "[Kestovan Error <place>.<code>]" read back.
    QStringList places() const;
};

// The widget as it paints itself, over a white background.
QImage picture(QWidget& widget);

// Shows a top-level widget and waits until the platform has exposed it.
void showAndWait(QWidget& window);

// The pointer as the window system moves it, so that Qt derives enter and
// leave events and keeps a pressed widget's grab. Points are in `widget`'s
// coordinates and may lie outside it.
void pointerMove(QWidget* widget, QPoint at);
void pointerPress(QWidget* widget, QPoint at);
void pointerRelease(QWidget* widget, QPoint at);
void pointerClick(QWidget* widget, QPoint at);

} // namespace kestovan::test
