// The step log of the migration assistant: "Convertlog.txt" on the user's
// desktop, one line per sub-step of the switch-over and the hiding of the old
// server, so that a record of what was renamed and rewritten outlives the
// assistant's window. Every entry is echoed between two separator lines in the
// status log. The file is only ever appended to.
#pragma once

#include <QString>

namespace kestovan {

class StepLog
{
public:
    static constexpr auto FileName = "Convertlog.txt";
    static constexpr auto Separator = "-------------------------------------------";

    // `desktop` is the folder that holds the file; empty: the user's Desktop.
    explicit StepLog(QString desktop = {});

    // Appends "<time>: <step> - <text>". Without a Desktop folder the entry is
    // dropped; a file that cannot be written is told in the status log. Neither
    // stops the caller.
    void WriteLogStepfile(const QString& step, const QString& text) const;

    QString path() const;

private:
    QString m_desktop;
};

} // namespace kestovan
