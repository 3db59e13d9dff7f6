// Running a check over one station: the steps in order, one transaction after the other on the
// caller's thread, each judged into a StepResult. A cancel of the session's link (from another
// thread or a signal handler) ends the step in flight; it and every step after it are Skipped.
#pragma once

#include "check/check_file.h"
#include "check/check_result.h"
#include "station/station_session.h"

#include <cstddef>
#include <functional>

namespace tarvolin {

struct CheckHooks {
    // Before step `index` (from 0) of `total` runs: "step 3 of 12: expect 20 equals 5".
    std::function<void(std::size_t index, std::size_t total, const CheckStep& step)> stepStarted;
    // When it has its result, skipped steps included.
    std::function<void(std::size_t index, std::size_t total, const StepResult& result)>
        stepFinished;
    // Within a step that takes a while: blocks read, or records sent, of those planned.
    std::function<void(std::size_t done, std::size_t total)> progress;
};

// A transaction the station answered with an exception (or busy) fails the step: the station
// said no. Any other failed transaction is an error: no answer came that could be judged.
StepStatus statusOfResult(ResultCode result);

// The rows' values are the session's maps'; a step's rows are rows of session.map(step.grid).
// When the check names its virtual unit, the session reads the Virtual map from it during the
// run and from its own unit again afterwards.
CheckResult runCheck(StationSession& session, const CheckFile& check,
                     const CheckHooks& hooks = {});

} // namespace tarvolin
