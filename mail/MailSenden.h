#pragma once

#include "mail/Run.h"

namespace quelvor {

// Submits one mail item. A cancel in a dialog of the mail system (32001) passes silently;
// every other error shows the report and ends the program.
void MailSenden(Run& run, const QString& an, const QString& cc, const QString& subjectText,
                const QString& text);

// Holds the thread for whole seconds.
void Warten(Sleeper& sleeper, qint32 seconds);

} // namespace quelvor
