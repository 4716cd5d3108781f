/*
 * Translates between the stored text of a backup plan and the form that the page shows. apply()
 * splits a record into the form, keeps the form's own cycle and copies where the record's are not
 * on the offered lists, and works out the path to display; build() joins the fields again in the
 * same order. The two must agree on the field positions and on the semicolon that closes each
 * hour.
 */
#include "desktop/preferences/BackupRecord.h"

#include "common/InstallPaths.h"
#include "common/LeadingNumber.h"
#include "common/ShellForm.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/preferences/PrefRecord.h"

#include <QDir>

namespace kestovan::BackupRecord {
namespace {

using PrefRecord::FieldSeparator;

constexpr int FieldCount = 5;
constexpr int NoonBox = 4;
const QString DefaultCopies = QStringLiteral("14");

// The row's own tag for a text that matches it in any case; empty for none.
QString offered(const QStringList& tags, const QString& text)
{
    for (const QString& tag : tags) {
        if (tag.compare(text, Qt::CaseInsensitive) == 0)
            return tag;
    }
    return {};
}

bool isDefault(const QString& target)
{
    return target.isEmpty() || target.compare(DefaultTarget, Qt::CaseInsensitive) == 0;
}

} // namespace

const QStringList& cycles()
{
    static const QStringList tags{Multi, QStringLiteral("daily"), QStringLiteral("weekly"),
                                  QStringLiteral("monthly"), QStringLiteral("none")};
    return tags;
}

const QStringList& copies()
{
    static const QStringList tags{QStringLiteral("1"),  QStringLiteral("3"),  QStringLiteral("7"),
                                  QStringLiteral("14"), QStringLiteral("30"), QStringLiteral("60")};
    return tags;
}

QString defaultFolder(const QString& serverId)
{
    return QDir::toNativeSeparators(paths::backup() + QLatin1Char('/') + serverId);
}

void apply(const QString& value, const QString& serverId, Form& form)
{
    // Box 0 is left alone, since build() writes hour 0 whatever that box says.
    for (int box = 1; box < HourBoxes; ++box)
        form.hours[box] = false;
    if (value.isEmpty()) {
        form.cycle = Multi;
        form.keep = DefaultCopies;
        form.keepFirstOfMonth = true;
        form.target = DefaultTarget;
        form.shownTarget = defaultFolder(serverId);
        form.hours[0] = true;
        form.hours[NoonBox] = true;
        return;
    }
    QStringList fields = value.split(FieldSeparator);
    // Padding a short record lets the code below index fields 0 to 4; a missing target then counts
    // as the default folder.
    while (fields.size() < FieldCount)
        fields.append(QString());
    if (const QString cycle = offered(cycles(), fields[0]); !cycle.isEmpty())
        form.cycle = cycle;
    if (const QString keep = offered(copies(), fields[1]); !keep.isEmpty())
        form.keep = keep;
    form.keepFirstOfMonth = BuilderModule::ConvertString(fields[3]);
    form.target = fields[2];
    form.shownTarget = isDefault(fields[2]) ? defaultFolder(serverId) : fromShellForm(fields[2]);
    // The test looks at the record's cycle, not the form's: an unknown cycle may leave "multi"
    // standing in the form, yet its hours are not read.
    if (fields[0].compare(Multi, Qt::CaseInsensitive) != 0)
        return;
    // Every hour is followed by ";": what follows the last one is not an hour.
    const QStringList entries = fields[4].split(QLatin1Char(';'));
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        // The division rounds down to a box: "0;12;" checks boxes 0 and 4, an hour 14 also lands
        // in box 4, and 24 gives 8, which the range check drops.
        const qint64 box = leadingInteger(entries[i]) / HoursPerBox;
        if (box >= 0 && box < HourBoxes)
            form.hours[static_cast<size_t>(box)] = true;
    }
}

QString build(const Form& form)
{
    const QString target = form.target.isEmpty() ? DefaultTarget : form.target;
    QString value = form.cycle + FieldSeparator + form.keep + FieldSeparator + target +
                    FieldSeparator + BuilderModule::ConvertBool(form.keepFirstOfMonth) +
                    FieldSeparator + QStringLiteral("0;");
    // Boxes 2 and 4 give "0;6;12;". The hours are written whatever the cycle is, though apply()
    // reads them back only for "multi".
    for (int box = 1; box < HourBoxes; ++box) {
        if (form.hours[static_cast<size_t>(box)])
            value += QString::number(box * HoursPerBox) + QLatin1Char(';');
    }
    return value;
}

} // namespace kestovan::BackupRecord
