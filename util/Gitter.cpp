/*
 * Blanks a whole grid row with one text assignment, which works because the selection spans the
 * row and the fill style repeats.
 */
#include "util/Gitter.h"

namespace quelvor {

void ErsteZeileLeeren(Gitter& gitter)
{
    gitter.setSelStartRow(gitter.FixedRows());
    gitter.setSelEndRow(gitter.FixedRows());
    gitter.setSelStartCol(0);
    gitter.setSelEndCol(gitter.Cols() - 1);
    gitter.setFillStyle(Gitter::FillRepeat);
    gitter.setText(QString());
    gitter.setFillStyle(Gitter::FillSingle);
    gitter.setSelEndRow(1);
    gitter.setSelEndCol(0);
}

} // namespace quelvor
