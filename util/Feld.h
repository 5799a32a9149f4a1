#pragma once

// Field and buffer helpers. Errors: 6 when a position passes 32,767, 94 for null.

#include "util/Wert.h"

#include <QString>

namespace quelvor {

// Field nFeld (from 1) of text split at a one-character delimiter; empty when there is
// no such field or the delimiter is not exactly one character. Raises 6 when delimiter
// and text together pass 32,767 characters.
QString FeldHolen(const QString& text, const QString& trenner, qint16 nFeld);

// The text before the first NUL character; empty when there is none.
QString NullAbschneiden(const Wert& wert);

} // namespace quelvor
