// Fitting a caption into a width: the drawn buttons show as much of a caption
// as fits and mark the cut with "..".
#pragma once

#include <QString>

namespace kestovan::BuilderModule {

// The text unchanged when it is at most maxWidth pixels wide in the system font
// at `size` pixels; otherwise the longest beginning of it that fits together
// with "..", followed by "..". ".." alone when not even one character fits.
QString CutString(const QString& text, int maxWidth, int size, bool bold);

} // namespace kestovan::BuilderModule
