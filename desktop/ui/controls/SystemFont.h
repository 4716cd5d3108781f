// The application's one user-interface face. Sizes are pixel sizes, so that a
// control has the same proportions on every screen and the fixed layouts of the
// windows fit their texts.
#pragma once

#include <QFont>

namespace kestovan {

inline constexpr auto SystemFontFamily = "Inter";

QFont systemFont(int pixelSize, bool bold = false);

} // namespace kestovan
