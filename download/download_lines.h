// The debug-log lines of a download, exactly as the technician reads them.
#pragma once

#include "comm/result_codes.h"

#include <QString>

#include <string_view>

namespace tarvolin {

// startText is the header line as read (Latin-1 bytes, line end included), the profile block
// count or the unsupported-file text.
QString downloadStartLine(const QString& path, std::string_view startText);
QString downloadBusyLine(int recordNumber);
QString downloadErrorLine(int recordNumber, ResultCode result);
QString downloadOkLine(int recordNumber);
QString downloadTooLargeLine();
QString downloadCantOpenLine(const QString& path);
// A download that waited for its turn on the line and found the line closed.
QString downloadLineClosedLine(const QString& path);

} // namespace tarvolin
