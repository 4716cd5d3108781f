// What the models of the record-backed pages share. A model is bound to one
// server for its whole life and asks it for its record when it is made; the
// reply fills the page through Set. Until that first reply the page shows
// whatever its controls held, so Save and Cancel stay disabled: nothing
// stale is ever written back over the server's record.
//
// The page is reached through RecordPage: the model reads the form from it,
// fills it, and switches its buttons. While Set fills the page, the change
// handlers that the filling raises reach Modify and are ignored there.
//
// A write has no answer, and a control process that has just died still
// takes bytes until its end of the connection is noticed. So every write is
// followed by a read of the same record: the control process handles its
// messages in order, and its reply tells that the write has arrived and what
// it keeps. A reply that differs from what was written tells that the server
// could not store it (a full disk): the page keeps the edits, counted as
// changed, and Cancel returns to what the server holds. A connection lost
// before that reply makes the page changed again (ConnectionLost), so that
// nothing counts as saved that may not be.
#pragma once

#include "desktop/preferences/PrefRecord.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <optional>
#include <utility>

namespace kestovan {

template <typename Form> class RecordPage
{
public:
    virtual ~RecordPage() = default;
    virtual Form read() const = 0;
    virtual void fill(const Form& form) = 0;
    // Save (and Cancel, where the page has one).
    virtual void enableButtons(bool on) = 0;
};

template <typename Form> class RecordModel
{
public:
    RecordModel(QString serverId, QString record, PrefRecord::Sender send, RecordPage<Form>& page)
        : ServerID(std::move(serverId)), m_record(std::move(record)), m_send(std::move(send)),
          m_page(page)
    {
    }
    virtual ~RecordModel() = default;
    RecordModel(const RecordModel&) = delete;
    RecordModel& operator=(const RecordModel&) = delete;

    const QString ServerID;
    bool Modified = false;
    QString Preset; // the value that Cancel applies again
    bool OnOpen = false;
    bool Loaded = false; // a reply has arrived

    // Written, and not yet answered.
    bool Unconfirmed() const
    {
        return std::any_of(
            m_unanswered.cbegin(), m_unanswered.cend(),
            [](const std::optional<QString>& written) { return written.has_value(); });
    }

    const QString& record() const { return m_record; }

    // Asks the server for the record; false when the request could not be sent.
    bool Request()
    {
        if (!PrefRecord::read(m_send, m_record))
            return false;
        m_unanswered.append(std::nullopt);
        return true;
    }

    virtual void Set(const QString& value) = 0;

    // What a reply tells of the writes before it.
    enum class Reply
    {
        Read,      // it answers a read
        Stored,    // it answers the read that followed a write, with its value
        NotStored, // it answers that read with another value: the write was not stored
        Overtaken, // a later write is still unanswered: that one tells
    };

    // A reply has arrived with the value the server holds; the control
    // process answers in the order it was asked. Read leaves the filling of
    // the page to Set. Stored and Overtaken leave the page alone: it shows
    // what was written, or what the administrator changed since. NotStored
    // keeps the page as the administrator left it, changed, with the
    // server's value for Cancel.
    Reply Replied(const QString& value)
    {
        if (m_unanswered.isEmpty())
            return Reply::Read;
        const std::optional<QString> written = m_unanswered.takeFirst();
        if (Unconfirmed())
            return Reply::Overtaken;
        if (!written)
            return Reply::Read;
        if (*written == value)
            return Reply::Stored;
        Preset = value;
        Modified = true;
        EnableButtons();
        return Reply::NotStored;
    }

    // The reads not yet answered, oldest first, each with the value written
    // before it, or none for a plain read; the model is left without them.
    QList<std::optional<QString>> takeUnanswered() { return std::exchange(m_unanswered, {}); }

    // The server's connection is gone. A write it never answered may be lost:
    // the page holds the edits and counts as changed again. True when the
    // administrator must be told.
    bool ConnectionLost()
    {
        const bool unconfirmed = Unconfirmed();
        m_unanswered.clear();
        if (!unconfirmed)
            return false;
        Modified = true;
        EnableButtons();
        return true;
    }

    void Modify()
    {
        if (OnOpen)
            return;
        Modified = true;
        EnableButtons();
    }

    void Reset()
    {
        if (Loaded)
            Set(Preset);
    }

    void EnableButtons() { m_page.enableButtons(Modified && Loaded); }

protected:
    // Writes the value; on success it becomes what Cancel returns to.
    bool write(const QString& value)
    {
        // Without the read that follows it, the write could never be
        // confirmed: a connection lost between the two may have lost it too.
        if (!PrefRecord::write(m_send, m_record, value) || !PrefRecord::read(m_send, m_record))
            return false;
        Preset = value;
        Modified = false;
        m_unanswered.append(value);
        EnableButtons();
        return true;
    }

    RecordPage<Form>& page() { return m_page; }
    const PrefRecord::Sender& sender() const { return m_send; }

private:
    const QString m_record;
    PrefRecord::Sender m_send;
    RecordPage<Form>& m_page;
    // The reads not yet answered, oldest first, each with the value written
    // before it, or none for a plain read.
    QList<std::optional<QString>> m_unanswered;
};

} // namespace kestovan
