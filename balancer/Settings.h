// What the balancer is told at start-up and the periods it keeps. The start-up
// values come from the command line and the installation; the periods have
// their production values here and are shortened only by tests that build the
// service in their own process.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>

namespace kestovan::balancer {

using namespace std::chrono_literals;

// The version the caller must name, when it names one, and its non-release part.
inline constexpr int VersionStamp = 8100100;
inline constexpr int NonReleaseVersion = 3;
inline constexpr int DefaultUserLimit = 50;

// Every port of the service is an offset from the server's base port.
inline constexpr int UplinkPortOffset = 4;
inline constexpr int WorkerListenerPortOffset = 9;
inline constexpr int FirstWorkerPortOffset = 10;
inline constexpr int LastWorkerPortOffset = 4010;
inline constexpr int DefaultInternalClientPort = 7744;
inline constexpr int DefaultExternalClientPort = 7755;
inline constexpr quint16 DiscoveryPort = 9090;
inline constexpr auto DiscoveryGroupName = "KestovanServer";

struct Settings
{
    QString serverName;
    QString controlId;
    qint32 basePort = 0;
    QString dbHost;
    qint32 dbPort = 0;
    QString dataFolder; // empty: none given
    QByteArray serverSetup;
    bool betaFunction = false;
    QString logsFolder;       // empty until found
    QString componentsFolder; // empty until found
    int userLimit = DefaultUserLimit;

    int uplinkPort() const { return basePort + UplinkPortOffset; }
    int workerListenerPort() const { return basePort + WorkerListenerPortOffset; }
    int firstWorkerPort() const { return basePort + FirstWorkerPortOffset; }
    int lastWorkerPort() const { return basePort + LastWorkerPortOffset; }
};

struct Timing
{
    // A new worker's deadline; only an assigned worker is held to a deadline, and
    // assignment sets a new one, so this one matters only for the record.
    std::chrono::milliseconds newWorkerDeadline = 30s;
    // An assigned worker must report its user's login within this.
    std::chrono::milliseconds assignedDeadline = 15s;
    // A worker told to stop that has not gone after this is forgotten.
    std::chrono::milliseconds stopTimeout = 30min;
    std::chrono::milliseconds checkPeriod = 5s;
    // A client with no idle worker looks again this often, this many times.
    std::chrono::milliseconds retryPeriod = 500ms;
    int retryLimit = 60;
    std::chrono::milliseconds stagePeriod = 250ms;
    // Each of the two waits of the shutdown lasts at most this.
    std::chrono::milliseconds stageWait = 5s;
    std::chrono::milliseconds sendWatchPeriod = 100ms;
};

} // namespace kestovan::balancer
