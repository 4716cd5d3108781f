/*
 * Replies to dialog calls from queues that a test fills beforehand, and logs the calls so that the
 * test can check them afterwards. A DialogScript puts such a replier in place and takes it out
 * again. Separately, application() prepares Qt for tests that need it.
 */
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <memory>

namespace kestovan::test {

Answer ScriptedDialogs::Ask(const Question& question)
{
    questions.append(question);
    if (whileAsked)
        whileAsked(question);
    // Taken only after the callback, so whileAsked can still queue the answer to this very
    // question.
    return answers.isEmpty() ? Answer::None : answers.takeFirst();
}

QString ScriptedDialogs::ChooseFolder(const QString& title, const QString&)
{
    // All three choosers share this log and one queue: with A and B queued, a folder chooser and
    // then a save chooser get A and B.
    choosers.append(title);
    return chosenPaths.isEmpty() ? QString() : chosenPaths.takeFirst();
}

QString ScriptedDialogs::ChooseFile(const QString& title, const QString&, const QString&)
{
    choosers.append(title);
    return chosenPaths.isEmpty() ? QString() : chosenPaths.takeFirst();
}

QString ScriptedDialogs::ChooseSaveFile(const QString& title, const QString&)
{
    choosers.append(title);
    return chosenPaths.isEmpty() ? QString() : chosenPaths.takeFirst();
}

bool ScriptedDialogs::OpenFolder(const QString& path)
{
    openedFolders.append(path);
    return true;
}

bool ScriptedDialogs::OpenAddress(const QUrl& address)
{
    openedAddresses.append(address);
    return true;
}

DialogScript::DialogScript()
{
    auto dialogs = std::make_unique<ScriptedDialogs>();
    m_dialogs = dialogs.get();
    setDialogs(std::move(dialogs));
}

DialogScript::~DialogScript()
{
    setDialogs(nullptr);
}

void application()
{
    if (QApplication::instance())
        return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "kestovan-tests";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends: destroying it among the other statics at
    // exit would pull fonts and windows out from under them.
    new QApplication(argc, argv);
}

} // namespace kestovan::test
