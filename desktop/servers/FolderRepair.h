// Makes a folder of ours writable again when it is not: asks for
// administrator rights, gives the folder to the current user with read, write
// and open rights for that user, waits for the change to settle and tests
// again. What stays wrong is told either in message boxes (and the folder is
// shown in the file manager) or in the status log.
//
// Only an existing, ordinary folder is changed: never a missing path, never
// through a symbolic link, never recursively.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

namespace kestovan {

class FolderRepair
{
public:
    // How long the system is given before the folder is tested again.
    static constexpr std::chrono::milliseconds Settle{1000};

    enum class Report
    {
        MessageBoxes, // and the folder is opened in the file manager
        StatusLog,
    };

    using Pause = std::function<void(std::chrono::milliseconds)>;

    // `pause` empty: the event thread sleeps.
    explicit FolderRepair(Pause pause = {});

    // True when the folder is an existing folder that we may write and enter.
    static bool writable(const QString& folder);

    // Repairs the folder when it is not writable; true when it is writable
    // afterwards. A missing folder is left alone and answers false.
    bool ensureWritable(const QString& folder, Report report) const;

private:
    void tell(const QString& folder, Report report) const;

    Pause m_pause;
};

} // namespace kestovan
