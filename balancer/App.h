// The balancer's process: it reads the start-up arguments, finds its folders,
// starts the service and runs the event loop until the staged shutdown ends it.
// It also makes the identifiers that workers and client connections carry.
#pragma once

#include "balancer/Settings.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QStringList>
#include <memory>
#include <optional>

namespace kestovan::balancer {

class KBalancer;

class App
{
public:
    struct Config
    {
        Timing timing;
        // The service's own executable; its folder lies inside the components folder.
        QString executable;
    };

    explicit App(Config config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The whole run: start-up, then the event loop until the shutdown ends it.
    // The process's exit code: 1 when a folder is missing, else 0.
    int Run(const QStringList& arguments);

    // Start-up without the loop, for callers that run the event loop themselves.
    // False when the service is to end at once.
    bool Start(const QStringList& arguments);

    bool KeepAppRunning() const { return m_keepRunning; }
    void EndMainLoop();

    QString UniqueObjectID();
    static QString ECB16(qint32 n);

    // The start-up values of the arguments; none when the caller names another
    // version, upon which the service ends without a trace.
    static std::optional<Settings> ReadArguments(const QStringList& arguments);

    KBalancer* service() const { return m_service.get(); }

private:
    // Empty when every folder was found, else why not.
    QString FindFolders(Settings& settings) const;
    static int ReadUserLimit(QString* complaint);

    Config m_config;
    QRandomGenerator m_randomizer;
    bool m_keepRunning = true;
    int m_exitCode = 0;
    QEventLoop* m_loop = nullptr;
    std::unique_ptr<KBalancer> m_service;
};

} // namespace kestovan::balancer
