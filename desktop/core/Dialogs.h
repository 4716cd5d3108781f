// The one service through which the application shows message boxes, asks
// questions, lets the user choose folders and files, and opens folders and web
// addresses. Windows and modules call dialogs(); tests install a scripted
// service that answers and records what was shown.
#pragma once

#include <QString>
#include <QUrl>
#include <memory>

namespace kestovan {

// A modal question with up to three buttons. A button with an empty caption is
// not shown; the action button is the default one.
struct Question
{
    QString title;
    QString message;
    QString explanation; // a smaller text under the message; empty: none
    QString action;
    QString cancel;
    QString alternative;
    bool caution = false; // caution icon instead of the question icon
    bool note = false;    // note icon instead of the question icon
    // The cancel button is the default, so that Enter changes nothing; for
    // questions whose action gives up what someone else did.
    bool cancelByDefault = false;
};

// Which button closed a question. Closing it in any other way (Escape, the
// close box, a failure) is None, which never counts as consent.
enum class Answer
{
    None,
    Action,
    Cancel,
    Alternative,
};

class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // A modal message box with one button; returns when it is dismissed.
    virtual void Message(const QString& text) = 0;
    virtual Answer Ask(const Question& question) = 0;
    // The chosen path, or empty when the user cancelled.
    virtual QString ChooseFolder(const QString& title, const QString& start) = 0;
    virtual QString ChooseFile(const QString& title, const QString& start,
                               const QString& filter) = 0;
    virtual QString ChooseSaveFile(const QString& title, const QString& start) = 0;
    // Shows a folder in the file manager; false when the system could not.
    virtual bool OpenFolder(const QString& path) = 0;
    // Opens a web address in the user's browser; false when the system could not.
    virtual bool OpenAddress(const QUrl& address) = 0;
};

// The service in force: Qt's dialogs unless another has been installed.
Dialogs& dialogs();
// Installs a service; nullptr restores Qt's dialogs.
void setDialogs(std::unique_ptr<Dialogs> service);

} // namespace kestovan
