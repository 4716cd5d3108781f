// What the window tests share: the application, the scripted dialogs, the
// controls of a window by name, and clicks the way the user makes them.
#pragma once

#include "desktop/ui/controls/Button.h"
#include "tests/desktop/modules/ModuleTestSupport.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace kestovan::test {

template <typename Control> Control* control(QWidget* window, const char* name)
{
    auto* found = window->findChild<Control*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

inline void click(Button* button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// Lets windows closed with close() be deleted.
inline void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Keeps the files this process writes below a few bytes, as a full disk
// would, for root as well; ignoring the signal makes the write fail instead.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Every visible control lies inside the window and clear of the others.
inline void expectClearLayout(QWidget& window)
{
    QList<QWidget*> controls;
    for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            controls << child;
    }
    ASSERT_FALSE(controls.isEmpty());
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect r = controls[i]->geometry();
        EXPECT_TRUE(window.rect().contains(r)) << controls[i]->objectName().toStdString();
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(r.intersects(controls[j]->geometry()))
                << controls[i]->objectName().toStdString() << " and "
                << controls[j]->objectName().toStdString();
    }
    // A picture to look at, when asked for one.
    const QString folder = qEnvironmentVariable("KESTOVAN_RENDER_DIR");
    if (!folder.isEmpty())
        window.grab().save(QDir(folder).filePath(window.objectName() + QStringLiteral(".png")));
}

class WindowTest : public ModulesFolderTest
{
protected:
    WindowTest() { application(); }
    ~WindowTest() override
    {
        QList<QPointer<QWidget>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets())
            windows << widget;
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
    }
    DialogScript dialogs;
};

} // namespace kestovan::test
