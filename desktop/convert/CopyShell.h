// The copy of an old server's data folder: rsync with an argument list, run in
// the background so that the window stays responsive. Its output goes to the
// status log as it arrives, and the copy is judged by rsync's exit status
// alone: a copy that ends otherwise is a failure, whatever it printed.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>

namespace kestovan {

class CopyShell : public QObject
{
    Q_OBJECT

public:
    static constexpr auto Program = "rsync";

    explicit CopyShell(QObject* parent = nullptr);
    ~CopyShell() override;

    // Copies the contents of `source` into `destination` (both folders).
    // Returns at once; Completed follows.
    void Execute(const QString& source, const QString& destination);

    // The words as run, joined for the log.
    QString CommandLine() const { return m_line; }
    bool IsRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Set once the copy has ended.
    bool Finished() const { return m_finished; }
    bool Succeeded() const { return m_succeeded; }
    // Why the copy failed: not started, crashed, or rsync's exit status.
    QString Reason() const { return m_reason; }

Q_SIGNALS:
    // A piece of rsync's output.
    void DataAvailable(const QString& text);
    void Completed(bool succeeded);

private:
    void finish(bool succeeded, const QString& reason);

    // How long the rest of a failed copy may take to go.
    static constexpr std::chrono::seconds GroupEndTimeout{5};

    QProcess m_process;
    qint64 m_leader = 0; // rsync's own process, the leader of the copy's group
    QString m_line;
    bool m_finished = false;
    bool m_succeeded = false;
    QString m_reason;
};

} // namespace kestovan
