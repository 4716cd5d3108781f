// The progress bars of the converter windows. The work counts in 64-bit
// numbers on its worker thread; a bar takes int. A bar is filled from a pair
// of counters read at one moment on the event thread.
#pragma once

#include <QtGlobal>

class QProgressBar;
class QWidget;

namespace kestovan {

// A light bar without a percentage text, named for tests and style sheets.
QProgressBar* makeCounterBar(QWidget* parent, const char* objectName, int maximum, int value);

// Shows `value` of `maximum`. A maximum of 0 or less (a list without rows, or a
// count not taken yet) keeps the bar's maximum, so that the bar neither turns
// into a busy indicator nor jumps; the value is kept inside the bar's range.
void showCounter(QProgressBar& bar, qint64 value, qint64 maximum);

} // namespace kestovan
