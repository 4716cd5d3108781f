// The leading-number rule: a text's numeric value is the number it begins with.
// Leading blanks are skipped; the number ends at the first character that cannot
// belong to it; a text that does not begin with a number is 0.
#pragma once

#include <QStringView>

namespace kestovan {

double leadingNumber(QStringView text);
// The same, with the fraction dropped; clamped to the range of the type.
qint64 leadingInteger(QStringView text);

} // namespace kestovan
