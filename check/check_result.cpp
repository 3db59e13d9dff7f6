#include "check/check_result.h"

namespace tarvolin {

const char* stepStatusWord(StepStatus status) {
    switch (status) {
    case StepStatus::Passed: return "passed";
    case StepStatus::Failed: return "failed";
    case StepStatus::Error: return "error";
    case StepStatus::Skipped: return "skipped";
    }
    return "?";
}

CheckSummary CheckResult::summary() const {
    CheckSummary s;
    for (const StepResult& step : steps) {
        switch (step.status) {
        case StepStatus::Passed: ++s.passed; break;
        case StepStatus::Failed: ++s.failed; break;
        case StepStatus::Error: ++s.errors; break;
        case StepStatus::Skipped: ++s.skipped; break;
        }
    }
    return s;
}

qint64 CheckResult::durationMs() const {
    return started.isValid() && finished.isValid() ? started.msecsTo(finished) : 0;
}

QString summaryText(const CheckSummary& summary) {
    return QStringLiteral("%1 passed, %2 failed, %3 errors, %4 skipped")
        .arg(summary.passed)
        .arg(summary.failed)
        .arg(summary.errors)
        .arg(summary.skipped);
}

QString resultText(ResultCode result) {
    return QStringLiteral("%1 (%2)").arg(QLatin1String(resultName(result))).arg(resultNumber(result));
}

} // namespace tarvolin
