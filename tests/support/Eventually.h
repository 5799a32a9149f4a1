#pragma once

// Waiting for what the event loop brings (an access key clicks its button a moment later, a
// window manager answers a resize). QTRY_* cannot be used under GoogleTest: outside a QtTest
// run a failed QTRY_COMPARE only returns from the test, which then passes.

#include <QTest>

namespace quelvor::test {

// Handles events until the condition holds; false once timeoutMs have passed without.
template <typename Condition> bool eventually(Condition condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// How long a window may take to be shown or activated: QTest's 5 s are too short for an X
// server and a window manager on a machine busy with a whole test suite.
inline constexpr int WindowTimeoutMs = 30000;

} // namespace quelvor::test
