// The server's preference records, kept in one JSON file in its data folder.
// A record that was never written answers with the value that its page takes as
// the default, so that what the balancer is started with matches what the page
// shows. Names are matched without regard to case.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

namespace kestovan::kcontrol {

class PreferenceStore
{
public:
    explicit PreferenceStore(QString file);

    const QString& file() const { return m_file; }

    // Reads the file; a missing file is an empty store. False, with the reason,
    // when the file exists but cannot be read as a store; it is then left alone.
    bool load(QString* error);

    QByteArray value(const QByteArray& name) const;

    // Replaces one record and saves the whole store; on failure nothing changes.
    bool store(const QByteArray& name, const QByteArray& value, QString* error);

    static QByteArray defaultValue(const QByteArray& name);

private:
    QString m_file;
    QHash<QByteArray, QString> m_records; // by lower-case name
};

} // namespace kestovan::kcontrol
