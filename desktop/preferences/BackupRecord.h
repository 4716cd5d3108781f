// The backup plan "%backup": five fields separated by byte 28 — the cycle
// ("multi", "daily", "weekly", "monthly" or "none"), the number of copies
// kept, the target folder ("default" or a path in shell form), "1" or "0" for
// keeping the first backup of each month, and the hours of a "multi" plan,
// each followed by ";", always beginning with hour 0.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace kestovan::BackupRecord {

// The hour boxes stand for the hours 0, 3, ..., 21.
inline constexpr int HourBoxes = 8;
inline constexpr int HoursPerBox = 3;

inline const QString Multi = QStringLiteral("multi");
inline const QString DefaultTarget = QStringLiteral("default");
const QStringList& cycles();
const QStringList& copies();

struct Form
{
    QString cycle = Multi; // empty: no row selected
    QString keep = QStringLiteral("7");
    bool keepFirstOfMonth = false;
    QString target; // "default" or a shell-form path; empty until filled
    QString shownTarget;
    std::array<bool, HourBoxes> hours{true}; // box 0 checks itself as it opens

    bool operator==(const Form&) const = default;
};

// The folder that "default" stands for: the server's folder in the shared
// Backup folder.
QString defaultFolder(const QString& serverId);

// Fills the form from a value; an empty value is the default plan. A cycle
// or number of copies that the page does not offer leaves the form's as it
// was. The hours are read only for a "multi" plan.
void apply(const QString& value, const QString& serverId, Form& form);

QString build(const Form& form);

} // namespace kestovan::BackupRecord
