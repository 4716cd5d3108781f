// New random UUIDs (version 4) from the system's random source, drawn many at
// a time: QUuid::createUuid asks the source once for every UUID, which costs
// more than all the rest that a pass does for a row.
#pragma once

#include <QUuid>
#include <array>

namespace kestovan {

class RandomUuids
{
public:
    QUuid next();

private:
    static constexpr int Batch = 1024;
    static constexpr int WordsPerUuid = 4;
    std::array<quint32, Batch * WordsPerUuid> m_words{};
    int m_used = Batch;
};

} // namespace kestovan
