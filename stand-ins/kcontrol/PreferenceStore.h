// The server's preference records, kept in one JSON file in its data folder.
// A record that was never written answers with the value that its page takes as
// the default, so that what the balancer is started with matches what the page
// shows. Names are matched without regard to case.
//
// The default client ports are offsets from the server's base port: two
// servers of one machine, each left at its defaults, can then run at once.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kestovan::kcontrol {

class PreferenceStore
{
public:
    // The client listeners' default ports; between the control ports (+ 2 to + 4)
    // and the worker listener (+ 9).
    static constexpr int InternalClientPortOffset = 5;
    static constexpr int ExternalClientPortOffset = 6;

    PreferenceStore(QString file, int basePort);

    const QString& file() const { return m_file; }

    // Reads the file; a missing file is an empty store. False, with the reason,
    // when the file exists but cannot be read as a store; it is then left alone:
    // every store() after it is refused, since a file written from what could
    // be read would hold the new record alone and lose every other.
    bool load(QString* error);

    QByteArray value(const QByteArray& name) const;

    // Replaces one record and saves the whole store; on failure nothing changes.
    bool store(const QByteArray& name, const QByteArray& value, QString* error);

    static QByteArray defaultValue(const QByteArray& name, int basePort);

private:
    QString m_file;
    int m_basePort;
    QHash<QByteArray, QString> m_records; // by lower-case name
    QString m_unreadable;                 // why the file could not be read, if it could not
};

} // namespace kestovan::kcontrol
