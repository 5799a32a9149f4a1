#pragma once

#include "core/Error.h"

#include <gtest/gtest.h>

namespace quelvor::test {

// The error that call raises. A call that raises none fails the test and gives an error
// numbered 0, so the caller's checks on it fail too.
template <typename Call> Error errorOf(Call&& call)
{
    try {
        call();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return Error(0, {}, {});
}

} // namespace quelvor::test
