#pragma once

#include "mail/Lauf.h"

namespace quelvor {

// Submits one mail item. A cancel in a dialog of the mail system (32001) passes silently;
// every other error shows the report and ends the program.
void MailSenden(Lauf& lauf, const QString& an, const QString& cc, const QString& betreff,
                const QString& text);

// Holds the thread for whole seconds.
void Warten(Sleeper& schlaf, qint32 sekunden);

} // namespace quelvor
