#pragma once

#include "core/Error.h"

namespace quelvor {

// The same error with a note added to its description: what else the user must know.
inline Error withNote(const Error& error, const QString& note)
{
    Error noted(error.number(), error.source(), error.description() + note, error.helpFile(),
                error.helpContext());
    noted.setEntry(error.entry());
    noted.setTemporary(error.temporary());
    return noted;
}

} // namespace quelvor
