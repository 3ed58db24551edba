#pragma once

// Waits for work that runs elsewhere (photo checks, terminals, the listener, background runners) end as soon as
// it is done; their bound only decides how long a broken run hangs before it fails, so it is generous enough
// for a sanitizer build on a machine busy with other test programs.
#include <QTest>

#undef QTRY_COMPARE
#undef QTRY_VERIFY
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 60000)
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 60000)
