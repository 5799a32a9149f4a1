#pragma once

#include "mail/Run.h"

namespace quelvor {

// Reads the job file from its first line to its last and submits every item that ends in
// "#SE#". Returns after the last line; on any error it shows the report and ends the
// program.
void Verarbeitung(Run& run);

} // namespace quelvor
