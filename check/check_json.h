// A check's results as JSON for scripts and CI systems: the check, the station, when it ran,
// the counts, and each step with its kind, name, status, message, expected and actual values
// and how long it took.
#pragma once

#include "check/check_result.h"

#include <QByteArray>
#include <QString>

namespace tarvolin {

// `station` says which station was checked ("Modbus TCP 127.0.0.1:1502, unit 1").
QByteArray checkJson(const CheckResult& result, const QString& station);

} // namespace tarvolin
