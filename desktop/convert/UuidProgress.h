// How far a UUID pass has got, written by the pass on its worker thread and
// read by whatever shows it: each counter is read and written whole, and the
// section name under a lock, so a reader never sees half a value. One reading
// may mix values of different moments; the next shows the newer ones.
#pragma once

#include <QMutex>
#include <QString>
#include <atomic>

namespace kestovan {

class UuidProgress
{
public:
    struct Counter
    {
        std::atomic<qint64> value{0};
        std::atomic<qint64> max{0};
    };

    Counter overall; // module folder items (the repair only)
    Counter tables;  // list definitions of the definition in work
    Counter items;   // rows of the list in work

    void setModuleName(const QString& name);
    QString moduleName() const;

private:
    mutable QMutex m_mutex;
    QString m_moduleName;
};

} // namespace kestovan
