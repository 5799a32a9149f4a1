#pragma once

#include <QString>

namespace quelvor {

// The number at the start of a text: blanks, tabs and line feeds are skipped wherever they
// stand; a sign, digits with "." as decimal point and an exponent (E or D) are taken up to
// the first character that cannot continue the number; &H and &O start hexadecimal and
// octal numbers. A text that does not start with a number gives 0.
double NumberValue(const QString& text);

} // namespace quelvor
