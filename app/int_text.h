// Text to integer the way the forms library converts an edit's text, and its error text.
#pragma once

#include <QString>
#include <optional>

namespace tarvolin {

// Leading blanks, an optional sign and decimal digits to the end of the text, within the
// 32-bit range; anything else is no integer.
std::optional<int> strToInt(const QString& text);

// "'abc' is not a valid integer value."
QString invalidIntegerMessage(const QString& text);

} // namespace tarvolin
