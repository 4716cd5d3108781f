#include "tests/support/XDisplay.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace kestovan::test {
namespace {

constexpr int ServerStartMs = 20000;
constexpr int ServerEndMs = 5000;
constexpr int LookAgainMs = 100; // for a window the program has not shown yet

struct ConnectionEnd
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionEnd>;

template <typename Reply> using ReplyOf = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> ReplyOf<Reply> owned(Reply* reply)
{
    return ReplyOf<Reply>(reply, &std::free);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto reply = owned(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a window's property; empty when it has none.
std::vector<uint32_t> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                               xcb_atom_t type)
{
    constexpr uint32_t Longs = 64;
    const auto reply = owned(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, Longs), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + xcb_get_property_value_length(reply.get()) / 4};
}

} // namespace

XDisplay::XDisplay()
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty()) {
        ADD_FAILURE() << "no Xvfb on the PATH (scripts/setup installs it)";
        return;
    }
    // Its messages go to a file, where they cannot fill a pipe nobody reads
    // while the test runs; they are shown when it does not start.
    const QString messages = m_messages.filePath(QStringLiteral("Xvfb.txt"));
    m_server.setStandardErrorFile(messages);
    // The server picks a display that no other one on the machine holds and
    // writes its number to standard output once it accepts clients. It must
    // not reset when its last client has gone (an application the test
    // killed): while it resets it refuses the next one.
    m_server.start(server,
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                    QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    QDeadlineTimer deadline(ServerStartMs);
    QByteArray said;
    while (!said.contains('\n') &&
           m_server.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
        said += m_server.readAllStandardOutput();
    if (!said.contains('\n')) {
        QFile log(messages);
        const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        ADD_FAILURE() << "Xvfb did not start (" << m_server.errorString().toStdString()
                      << "): " << text.toStdString();
        return;
    }
    m_name = QLatin1Char(':') + QString::fromLatin1(said.trimmed());
}

XDisplay::~XDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(ServerEndMs)) {
        m_server.kill();
        m_server.waitForFinished(ServerEndMs);
    }
}

std::string XDisplay::pingFault(qint64 pid, std::chrono::milliseconds wait) const
{
    if (m_name.isEmpty())
        return "the test's X display did not start";
    const Connection connection(xcb_connect(m_name.toLatin1().constData(), nullptr));
    if (xcb_connection_has_error(connection.get()))
        return "cannot reach the X display " + m_name.toStdString();
    xcb_connection_t* x = connection.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const xcb_atom_t pidAtom = atom(x, "_NET_WM_PID");
    const xcb_atom_t protocols = atom(x, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(x, "_NET_WM_PING");
    // The answer is sent to the root window for its structure or redirect
    // listeners, where a window manager would take it; no window manager
    // runs here, so the redirect stays free for it and the notify is ours.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);

    const QDeadlineTimer deadline(wait);
    const uint32_t token = static_cast<uint32_t>(pid) ^ 0x5a5a5a5au;
    bool pinged = false;
    do {
        // Top-level windows are the root's children: no window manager
        // reparents them here. Each of the program's windows that takes a
        // ping gets one; the first answer is enough.
        const auto tree = owned(xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr));
        const xcb_window_t* windows = tree ? xcb_query_tree_children(tree.get()) : nullptr;
        const int count = tree ? xcb_query_tree_children_length(tree.get()) : 0;
        for (int i = 0; i < count; ++i) {
            const std::vector<uint32_t> owner = property(x, windows[i], pidAtom, XCB_ATOM_CARDINAL);
            const std::vector<uint32_t> taken = property(x, windows[i], protocols, XCB_ATOM_ATOM);
            if (owner.empty() || owner.front() != static_cast<uint32_t>(pid) ||
                std::find(taken.begin(), taken.end(), ping) == taken.end())
                continue;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = windows[i];
            message.type = protocols;
            message.data.data32[0] = ping;
            message.data.data32[1] = token;
            message.data.data32[2] = windows[i];
            xcb_send_event(x, 0, windows[i], XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&message));
            pinged = true;
        }
        xcb_flush(x);
        if (!pinged) {
            pollfd nothing{};
            ::poll(&nothing, 0, LookAgainMs);
        }
    } while (!pinged && !deadline.hasExpired());
    if (!pinged)
        return "it shows no window on the test's X display";

    pollfd readable{xcb_get_file_descriptor(x), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            const auto held = owned(event);
            constexpr uint8_t SentByAClient = 0x80;
            if ((event->response_type & ~SentByAClient) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (answer->type == protocols && answer->data.data32[0] == ping &&
                answer->data.data32[1] == token)
                return {};
        }
        if (xcb_connection_has_error(x))
            return "the X display went away";
        if (deadline.hasExpired())
            return "it does not answer a ping at its window within " +
                   std::to_string(wait.count()) + " ms";
        ::poll(&readable, 1, static_cast<int>(deadline.remainingTime()));
    }
}

} // namespace kestovan::test
