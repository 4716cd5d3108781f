// The main window's "Convert" opens the migration assistant for the selected
// server, and the assistant's start brings the status log into sight.
#include "desktop/WindowWiring.h"
#include "desktop/convert/Converterwindow.h"
#include "desktop/core/Preferences.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/main/MainWindow.h"
#include "tests/desktop/ui/main/WindowFixture.h"

#include <QDir>

namespace kestovan::test {
namespace {

class AssistantWiringTest : public WindowTest
{
};

TEST_F(AssistantWiringTest, ConvertOpensTheAssistantForTheSelectedServer)
{
    const QString data = QDir(shared.path()).filePath(QStringLiteral("ABCD/Data"));
    QDir().mkpath(QDir(data).filePath(QStringLiteral("Database")));
    writeServer(QStringLiteral("ABCD"), QStringLiteral("Firma"),
                "dbversion:080422\ndatapath:" + data.toUtf8() + "\n");
    openWindow();
    // Held in a named object, so that the wiring lives through all the clicks below and not just
    // for this statement.
    const WindowWiring wiring(*window, *registry);
    ASSERT_EQ(window->StartButton()->Caption(), QStringLiteral("Convert"));
    // The flag is static and outlives the window. A value left by another test would let the check
    // after the click pass for nothing, so it is cleared here and again at the end.
    Preferences::ConvertInProgress = false;

    window->StartButton_Action();
    Converterwindow* assistant = Converterwindow::existing();
    ASSERT_NE(assistant, nullptr);
    EXPECT_TRUE(Preferences::ConvertInProgress);
    EXPECT_TRUE(assistant->isVisible());
    // A second click reaches the same window.
    window->StartButton_Action();
    EXPECT_EQ(Converterwindow::existing(), assistant);

    // The window has to start lower than TallHeight, or the equality after the start would hold
    // without the window having grown.
    ASSERT_LT(window->contentHeight(), MainWindow::TallHeight);
    assistant->BevelButton1Start_Action();
    EXPECT_EQ(assistant->steps().server().id, QStringLiteral("ABCD"));
    EXPECT_EQ(window->contentHeight(), MainWindow::TallHeight);

    // The steps are halted before their window closes.
    assistant->steps().Halt();
    assistant->close();
    // The assistant may outlast close() for a moment, hence the wait.
    EXPECT_TRUE(waitFor([] { return Converterwindow::existing() == nullptr; }));
    Preferences::ConvertInProgress = false;
}

} // namespace
} // namespace kestovan::test
