// The supervisor's start-up and its ends. The program has no normal end: it
// runs until a quit request, a failed start or a component that ends, and it
// reports which by its exit code.
#pragma once

#include "communication/StatusChannel.h"
#include "preferences/Preferences.h"
#include "process/ComponentSet.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace kestovan::control {

enum ExitCode : int
{
    ComponentFailed = 1, // a component ended or could not start, or the database did not come up
    BadOptions = 2,
    Quit = 3, // a quit request, an incomplete installation, or no administration application
};

class Supervisor : public QObject
{
    Q_OBJECT

public:
    explicit Supervisor(const Preferences& preferences, QObject* parent = nullptr);

    // Binds the listener, dials the administration application, checks the
    // installation and starts the components. Ends the program when one of the
    // first three fails.
    void start();
    // Stops everything and ends with the quit code. `origin`, when given, is
    // told "closing" now and "stopped" at the end.
    void quit(const QPointer<Connection>& origin);

private:
    void componentEnded(const QString& name, bool withError, const QString& errorText);
    void databaseGaveUp();
    [[noreturn]] void end(int code, bool stopClient = false);

    Preferences m_preferences;
    StatusChannel m_channel;
    ComponentSet m_components;
    bool m_ending = false; // a road to the end has begun
    bool m_quitRequested = false;
    QList<QPointer<Connection>> m_quitOrigins;
};

} // namespace kestovan::control
