// What a run of a check found, step by step: plain data for the terminal, the JUnit XML and the
// JSON of CI systems (check_junit.h, check_json.h).
#pragma once

#include "check/check_file.h"
#include "comm/result_codes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

namespace tarvolin {

enum class StepStatus : uint8_t {
    Passed,
    Failed,  // the station answered, and not as expected
    Error,   // the step could not be done: the station did not answer, or a file is missing
    Skipped, // not run: the run was cancelled, or stopped at a failure before it
};

// "passed", "failed", "error", "skipped".
const char* stepStatusWord(StepStatus status);

struct StepResult {
    StepKind kind = StepKind::Read;
    QString name;
    int line = 0; // of the step in the check file
    GroupKind grid = GroupKind::Main;
    StepStatus status = StepStatus::Skipped;
    QString message;  // what happened, in words
    QString expected; // Failed: what the step wanted
    QString actual;   // Failed: what the station showed
    std::optional<ResultCode> result; // Error: the transaction that failed
    // What the station said on the way: rows read with their values, console and remote
    // replies, the download's lines.
    QStringList output;
    QDateTime started; // UTC; invalid for a step not run
    qint64 durationMs = 0;
};

struct CheckSummary {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t errors = 0;
    std::size_t skipped = 0;

    std::size_t total() const { return passed + failed + errors + skipped; }
    bool allPassed() const { return passed == total() && total() > 0; }
};

struct CheckResult {
    QString name;
    QDateTime started; // UTC
    QDateTime finished;
    bool cancelled = false; // the link was cancelled during the run
    std::vector<StepResult> steps;

    CheckSummary summary() const;
    bool allPassed() const { return summary().allPassed(); }
    qint64 durationMs() const;
};

// "12 passed, 1 failed, 0 errors, 2 skipped".
QString summaryText(const CheckSummary& summary);

// "time-out (-1)": a result code as the results show it.
QString resultText(ResultCode result);

} // namespace tarvolin
