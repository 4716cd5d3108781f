// Runs one command given as a list of words, synchronously or in the
// background, without a shell: the first word is the program and every other
// word one argument, so that no blank, quote, "$" or backslash in a word can
// change what runs. A word between double quotes (as MaskPath writes a path
// with a blank) stands for the text inside them; an empty word adds nothing.
// CommandLine() gives the words joined by blanks, for logs.
//
// A background command outlives this object and the application, as control
// processes must; Completed is emitted once it has ended.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace kestovan {

class KShell : public QObject
{
    Q_OBJECT

public:
    enum class Mode
    {
        Synchronous = 0, // returns when the command has ended; its output can be read
        Background = 1,  // returns at once; the command runs on
    };

    // The exit status of a command that could not be started, as a shell gives it.
    static constexpr int NotStarted = 127;

    // Runs the words at once. `outputFile`, when given, receives the command's
    // standard output and error (appended); otherwise a synchronous command's
    // output is kept for Result() and a background command's is discarded.
    KShell(const QStringList& words, Mode mode, const QString& outputFile = {},
           QObject* parent = nullptr);

    const QString& CommandLine() const { return m_line; }
    // Synchronous: the command's exit status, NotStarted when it could not run,
    // or -1 when it crashed. Background: 0 once started, else NotStarted.
    int ErrorCode() const { return m_errorCode; }
    // A synchronous command's standard output and error, together.
    const QString& Result() const { return m_result; }
    // The background command's process id; 0 when there is none.
    qint64 mPID = 0;

    // Asks the background command to end. Without a process id it does nothing.
    void Kill();

    // Words as KShell takes them: the text inside a pair of double quotes.
    static QString Unmasked(const QString& word);

Q_SIGNALS:
    void Completed();

private:
    void start(const QStringList& words, Mode mode, const QString& outputFile);
    void watch();

    QString m_line;
    int m_errorCode = 0;
    QString m_result;
    QTimer m_watch;
};

} // namespace kestovan
