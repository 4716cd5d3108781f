#include "desktop/convert/CounterBar.h"

#include <QProgressBar>
#include <algorithm>
#include <limits>

namespace kestovan {

namespace {

constexpr qint64 LargestBarValue = std::numeric_limits<int>::max();

} // namespace

QProgressBar* makeCounterBar(QWidget* parent, const char* objectName, int maximum, int value)
{
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QString::fromLatin1(objectName));
    bar->setTextVisible(false);
    bar->setRange(0, maximum);
    bar->setValue(value);
    return bar;
}

void showCounter(QProgressBar& bar, qint64 value, qint64 maximum)
{
    if (maximum > 0) {
        // Counts beyond int are shown to scale.
        const qint64 divisor = maximum / LargestBarValue + 1;
        bar.setMaximum(static_cast<int>(maximum / divisor));
        value /= divisor;
    }
    bar.setValue(static_cast<int>(std::clamp<qint64>(value, 0, bar.maximum())));
}

} // namespace kestovan
