// A station's line in the words of the service report ("Modbus TCP 127.0.0.1:1502, unit 1"),
// for every text of the command line that names it.
#pragma once

#include "report/report_fields.h"
#include "station/connection_spec.h"

#include <string>

namespace tarvolin::cli {

ReportConnection reportConnectionOf(const ConnectionSpec& where);
std::string lineText(const ConnectionSpec& where);

} // namespace tarvolin::cli
