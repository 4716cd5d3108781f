// Preference records of a running server: the control process keeps them and
// answers a read ("kRPR" with the record name) with the name, byte 2 and the
// value; a write ("kWPR") carries name, byte 2, value, byte 2 and a flag that
// is always "0". Inside a value the byte 28 separates fields and the byte 29
// sub-fields.
//
// A page model talks to exactly one server through a Sender bound to it, so
// nothing a page does can reach another server's connection.
#pragma once

#include <QString>
#include <functional>

namespace kestovan::PrefRecord {

inline constexpr QChar NameSeparator(2);
inline constexpr QChar FieldSeparator(28);
inline constexpr QChar SubFieldSeparator(29);

inline const QString ServerSetup = QStringLiteral("%serversetup");
inline const QString IPFilter = QStringLiteral("%ipfilter");
inline const QString Backup = QStringLiteral("%backup");
inline const QString Invoice = QStringLiteral("%invoice");

// Sends one control message (keyword, value) to the model's own server; false
// when there was no connection to send it on.
using Sender = std::function<bool(const QString& keyword, const QString& value)>;

// A reply cut into the record name and its value: the name runs to the first
// byte 2, the value from there to the second one (text after it is dropped).
// Without a byte 2 the whole reply is the name and the value is empty.
struct Reply
{
    QString name;
    QString value;
};
Reply split(const QString& reply);

// True when the record names are the same, whatever the case of their letters.
bool is(const QString& name, const QString& record);

// The value of a write message: name, byte 2, value, byte 2, "0".
QString writeMessage(const QString& name, const QString& value);

// Asks the server for a record; false when it could not be sent.
bool read(const Sender& send, const QString& name);
// Writes a record; false when it could not be sent.
bool write(const Sender& send, const QString& name, const QString& value);

// True when the text holds a character below the blank or DEL. Typed into a
// field, such a character would end a frame, split a record into other
// fields, or start another line of a configuration file.
bool hasControlCharacters(const QString& text);

// The message that refuses such a field.
QString controlCharacterMessage(const QString& field);

// The message shown when a write could not be sent to the server.
QString notSentMessage();
// The message shown when the connection ended before the server confirmed a
// write.
QString unconfirmedMessage();
// The message shown when the server answered a write with another value: it
// could not store it and keeps what it had.
QString notStoredMessage();
// The same two, for a write whose page was left, or whose window was closed,
// before the server answered it: the edits are no longer on a page.
QString notStoredAfterLeavingMessage();
QString unconfirmedAfterLeavingMessage();

} // namespace kestovan::PrefRecord
