/*
 * Builds and takes apart the texts that carry a server's preference records, and supplies the
 * German messages for a save that is refused, unsent, unconfirmed or not stored. Requests leave
 * through read and write, which hand a keyword and a payload to the caller's Sender; write gets
 * its payload from writeMessage. A reply comes back as one text, which split cuts up and whose
 * name is can match against a record name. No function keeps state, so they need no order of
 * calls.
 */
#include "desktop/preferences/PrefRecord.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/Keyword.h"

namespace kestovan::PrefRecord {

Reply split(const QString& reply)
{
    const qsizetype first = reply.indexOf(NameSeparator);
    if (first < 0)
        return {reply, {}};
    const qsizetype second = reply.indexOf(NameSeparator, first + 1);
    // A length of -1 makes mid take all that remains, which covers a reply without a closing
    // separator. For "%backup", byte 2, "abc", byte 2, "0" the separators are at 7 and 11, so the
    // length is 3 and the value "abc".
    const qsizetype length = second < 0 ? -1 : second - first - 1;
    return {reply.left(first), reply.mid(first + 1, length)};
}

bool is(const QString& name, const QString& record)
{
    return name.compare(record, Qt::CaseInsensitive) == 0;
}

QString writeMessage(const QString& name, const QString& value)
{
    return name + NameSeparator + value + NameSeparator + BuilderModule::ConvertBool(false);
}

bool read(const Sender& send, const QString& name)
{
    // Calling an empty std::function throws, so the sender is tested first; an empty one counts as
    // not sent.
    return send && send(Keyword::ReadPref, name);
}

bool write(const Sender& send, const QString& name, const QString& value)
{
    return send && send(Keyword::WritePref, writeMessage(name, value));
}

bool hasControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        // The range below 0x20 takes in the separators 2, 28 and 29 as well as tab and line
        // breaks. Umlauts and other letters pass.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

QString controlCharacterMessage(const QString& field)
{
    return QStringLiteral("Das Feld \"") + field +
           QStringLiteral("\" enthält Steuerzeichen. Bitte entfernen Sie sie; es wurde nichts "
                          "gespeichert.");
}

QString notSentMessage()
{
    return QStringLiteral("Die Einstellungen konnten nicht an den Server gesendet werden. Sie "
                          "bleiben geändert; bitte versuchen Sie es erneut, wenn der Server "
                          "verbunden ist.");
}

QString unconfirmedMessage()
{
    return QStringLiteral("Die Verbindung zum Server ist abgebrochen, bevor er die Einstellungen "
                          "bestätigt hat. Sie wurden möglicherweise nicht gespeichert; die "
                          "Änderungen bleiben auf der Seite. Bitte speichern Sie sie erneut, "
                          "wenn der Server wieder läuft.");
}

QString notStoredMessage()
{
    return QStringLiteral("Der Server hat die Einstellungen nicht gespeichert und behält die "
                          "bisherigen; sein Protokoll nennt den Grund, etwa einen vollen "
                          "Datenträger. Die Änderungen bleiben auf der Seite, Abbrechen zeigt, "
                          "was der Server hält. Bitte speichern Sie erneut, wenn der Grund "
                          "behoben ist.");
}

QString notStoredAfterLeavingMessage()
{
    return QStringLiteral("Der Server hat die zuletzt gespeicherten Einstellungen nicht "
                          "gespeichert und behält die bisherigen; sein Protokoll nennt den Grund, "
                          "etwa einen vollen Datenträger. Bitte geben Sie die Änderungen erneut "
                          "ein und speichern Sie, wenn der Grund behoben ist.");
}

QString unconfirmedAfterLeavingMessage()
{
    return QStringLiteral("Die Verbindung zum Server ist abgebrochen, bevor er die zuletzt "
                          "gespeicherten Einstellungen bestätigt hat. Sie wurden möglicherweise "
                          "nicht gespeichert; bitte prüfen Sie sie, wenn der Server wieder läuft.");
}

} // namespace kestovan::PrefRecord
