// A dialog service for tests: it records every message, question, chooser and
// opened folder or address, and answers from what the test has queued. A
// question without a queued answer is closed without one (Answer::None), a
// chooser without one is cancelled.
#pragma once

#include "desktop/core/Dialogs.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace kestovan::test {

class ScriptedDialogs final : public Dialogs
{
public:
    QStringList messages;
    QList<Question> questions;
    QStringList choosers; // the titles of the choosers shown
    QStringList openedFolders;
    QList<QUrl> openedAddresses;

    QList<Answer> answers;
    QStringList chosenPaths;
    // Runs while a message is shown, as a look at the windows behind it.
    std::function<void(const QString&)> whileShown;
    // The same for a question.
    std::function<void(const Question&)> whileAsked;

    void Message(const QString& text) override
    {
        messages.append(text);
        if (whileShown)
            whileShown(text);
    }
    Answer Ask(const Question& question) override;
    QString ChooseFolder(const QString& title, const QString& start) override;
    QString ChooseFile(const QString& title, const QString& start, const QString& filter) override;
    QString ChooseSaveFile(const QString& title, const QString& start) override;
    bool OpenFolder(const QString& path) override;
    bool OpenAddress(const QUrl& address) override;
};

// Installs a ScriptedDialogs for the lifetime of this object and restores Qt's
// dialogs afterwards.
class DialogScript
{
public:
    DialogScript();
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    ScriptedDialogs* operator->() { return m_dialogs; }
    ScriptedDialogs& operator*() { return *m_dialogs; }

private:
    ScriptedDialogs* m_dialogs; // owned by the dialog service
};

// The QApplication that widget and font code needs, made once per test program
// (offscreen unless QT_QPA_PLATFORM says otherwise).
void application();

} // namespace kestovan::test
