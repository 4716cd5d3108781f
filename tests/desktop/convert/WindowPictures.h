// Pictures of the converter windows while they work, for looking at them:
// with KESTOVAN_TEST_PICTURES naming a folder, each call saves the window
// there as <name>.png; without it, nothing is written.
#pragma once

#include <QString>

class QWidget;

namespace kestovan::test {

void saveWindowPicture(QWidget& window, const QString& name);

} // namespace kestovan::test
