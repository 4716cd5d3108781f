// The words of the control channel and the answers of AskUser. They are wire
// values: sent exactly as written, and compared without regard to case when
// they arrive (see Matches). ComponentsError has three letters, not four.
#pragma once

#include <QString>

namespace kestovan::Keyword {

inline const QString Action = QStringLiteral("kACT");      // AskUser: the action (default) button
inline const QString Head = QStringLiteral("kHED");        // a navigation button that is a heading
inline const QString Cancel = QStringLiteral("kCAN");      // AskUser: the cancel button
inline const QString Alternative = QStringLiteral("kALT"); // AskUser: the third button
inline const QString Navigator = QStringLiteral("kNAV");   // the fade timer of a server button
inline const QString Quit_ = QStringLiteral("kQIT");       // stop; and, coming back, "stopped"
inline const QString CreateBackup = QStringLiteral("kCRB");
inline const QString RemoveUser = QStringLiteral("kRMU");
inline const QString WritePref = QStringLiteral("kWPR");
inline const QString ReadPref = QStringLiteral("kRPR");
inline const QString RestoreBackup = QStringLiteral("kREB");
inline const QString Dump = QStringLiteral("kDMP");
inline const QString BackupCompleted = QStringLiteral("kBAC"); // the restore has completed
inline const QString BackupFailed = QStringLiteral("kBAF");    // the restore has failed
inline const QString ExtractorStartBackground = QStringLiteral("kESB");
inline const QString ExtractorStartFast = QStringLiteral("kESF");
inline const QString ExtractorStop = QStringLiteral("kSTP");
inline const QString ExtractorStopCompleted = QStringLiteral("kESC");
inline const QString CreateBackupComplete = QStringLiteral("kCBC");
inline const QString ComponentsError = QStringLiteral("kCE");

// True when a received word is this keyword, whatever the case of its letters.
inline bool Matches(const QString& received, const QString& keyword)
{
    return received.compare(keyword, Qt::CaseInsensitive) == 0;
}

} // namespace kestovan::Keyword
