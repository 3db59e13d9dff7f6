// A check's results as JUnit XML, the report format CI systems read: one <testsuite> named
// after the check, one <testcase> per step. The texts come from the station and from a file
// written by hand, so everything is escaped, and characters XML cannot carry at all are
// replaced.
#pragma once

#include "check/check_result.h"

#include <QByteArray>
#include <QString>

namespace tarvolin {

// `station` says which station was checked ("Modbus TCP 127.0.0.1:1502, unit 1"); it goes into
// the suite's properties beside the check's name.
QByteArray checkJUnitXml(const CheckResult& result, const QString& station);

} // namespace tarvolin
