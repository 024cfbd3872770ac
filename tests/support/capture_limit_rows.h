#pragma once
// The rows of the capture-limit test, which each system runs with a child of its own: how
// much the child prints, and how much of it run_process keeps.

#include <QtTest>

#include "platform/process.h"

inline void add_capture_limit_rows() {
    QTest::addColumn<qint64>("printed");
    QTest::addColumn<qint64>("kept");
    constexpr qint64 limit = platform::kMaxCapturedOutput;
    QTest::newRow("larger than the pipe, below the limit") << qint64{200000} << qint64{200000};
    QTest::newRow("exactly the limit") << limit << limit;
    QTest::newRow("one byte more") << limit + 1 << limit;
    QTest::newRow("three times the limit") << 3 * limit << limit;
}
