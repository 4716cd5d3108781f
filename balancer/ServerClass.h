// One worker process of the pool, from its start until it is forgotten.
#pragma once

#include <QString>
#include <chrono>

namespace kestovan::balancer {

enum class WorkerStatus
{
    Idle = 0,
    Assigned = 1,
    LoggedIn = 2,
    Stopping = 3,
};

struct ServerClass
{
    using TimePoint = std::chrono::steady_clock::time_point;

    QString UID;
    qint32 Port = 0;
    qint32 UserID = 0;
    WorkerStatus Status = WorkerStatus::Idle;
    // The client's address: from the worker's login, or for a relayed client
    // from the client's own connection, which the worker never sees.
    QString RemoteAddress;
    bool Direct = false;
    // Held to only while assigned.
    TimePoint TimeOut{};
    TimePoint StopTimestamp{};
    qint64 PID = 0;
};

} // namespace kestovan::balancer
