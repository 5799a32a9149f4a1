#pragma once

// Grid clearing, against any grid control that offers the eight properties of
// ui::GridControl.

#include "platform/ui/GridControl.h"

namespace quelvor {

// Any grid control the helpers work on.
using Gitter = ui::GridControl;

// Empties the row below the fixed rows across all columns, then leaves the grid filling
// single cells, with the selection ending at row 1, column 0.
void ErsteZeileLeeren(Gitter& gitter);

} // namespace quelvor
