// The list of approved client addresses of one server, read from and written
// to its "%ipfilter" record. At most one is open; it is modal to the
// application but does not block the event loop, so that the server's reply
// can arrive while it is shown. Save stays disabled until that reply has
// come, so an empty list is never written over the server's own.
//
// After a write the editor reads the list back and closes only when the
// server has answered: a control process that died unnoticed would
// otherwise take the list with it while the editor reported it saved.
#pragma once

#include "desktop/preferences/PrefRecord.h"

#include <QDialog>
#include <optional>

namespace kestovan {

class Button;
class MediumList;

class IPFilterDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr QSize WindowSize{280, 384};
    inline static const QString DefaultAddress = QStringLiteral("0.0.0.0");

    // The open editor, or none.
    static IPFilterDialog* instance();
    // The open editor, or a new one, shown.
    static IPFilterDialog& open(QWidget* parent = nullptr);

    const QString& ServerID() const { return m_serverId; }

    // Binds the editor to a server and asks it for its list.
    void Init(const QString& serverId, PrefRecord::Sender send);
    // Appends the addresses of a reply of the bound server.
    void Set(const QString& serverId, const QString& value);
    // Writes the list and asks for it again; an answer that holds the list
    // closes the editor. Stays open, after a message, when an address holds a
    // control character, the write could not be sent, or the answer holds
    // another list (the server could not store it).
    bool Save();
    // Written, and not yet answered.
    bool Confirming() const { return m_confirming.has_value(); }
    // The server's connection is gone before it answered the write: Save is
    // offered again and the administrator is told.
    void ConnectionLost();

    QStringList addresses() const;
    void addAddress();
    void removeSelected();

private:
    explicit IPFilterDialog(QWidget* parent);

    QString m_serverId;
    PrefRecord::Sender m_send;
    std::optional<QString> m_confirming; // the value written, until it is answered
    MediumList* IPList;
    Button* AddButton;
    Button* DeleteButton;
    Button* SaveButton;
};

} // namespace kestovan
