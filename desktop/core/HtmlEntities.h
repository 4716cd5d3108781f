// Decoding of HTML character entities, as the bundle's text tables and the
// texts that servers send may carry non-ASCII letters: "&auml;", "&#228;" and
// "&#xE4;" all become "ä". An unknown or unterminated entity stays as written.
#pragma once

#include <QString>

namespace kestovan {

QString DecodeEntities(const QString& text);

} // namespace kestovan
