// The link's counters since Open as the service report lists them, one name and value each.
#pragma once

#include "monitor/traffic_log.h"
#include "report/service_report.h"

#include <vector>

namespace tarvolin {

// Requests, answers, time-outs, CRC errors, exceptions (by code), wrong answers, socket errors,
// retries and the round trip's minimum, median and maximum ("—" before any answer).
std::vector<ReportField> trafficCounterFields(const TrafficCounters& counters);

} // namespace tarvolin
