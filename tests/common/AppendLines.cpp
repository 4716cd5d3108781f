// Another process that appends to a log, as the balancer appends to its
// server's log: append_lines <file> <count> appends the lines "1" to "<count>"
// one at a time, the way every program of ours appends a line.
#include "common/KeptFile.h"

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: append_lines <file> <count>\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const long count = std::strtol(argv[2], nullptr, 10);
    for (long line = 1; line <= count; ++line) {
        QString error;
        if (!kestovan::appendToFile(file, QByteArray::number(static_cast<qlonglong>(line)) + '\n',
                                    &error)) {
            std::fprintf(stderr, "line %ld: %s\n", line, error.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
