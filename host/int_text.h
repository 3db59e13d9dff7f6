// Integer text the way the two conversions of the original platform read it: the forms
// library's for an edit's text (StrToInt) and the private-profile functions' for a value of the
// settings file (GetPrivateProfileInt). Both read an optional sign and decimal digits; they
// differ in what else they let pass and in what a number beyond the int range gives.
#pragma once

#include <QString>

#include <optional>
#include <string>

namespace tarvolin {

// Leading blanks, an optional sign and decimal digits to the end of the text, within the
// 32-bit range; anything else is no integer.
std::optional<int> strToInt(const QString& text);

// "'abc' is not a valid integer value."
QString invalidIntegerMessage(const QString& text);

// What GetPrivateProfileInt gives: optional sign and the decimal digits that follow, 0 when
// there are none, the fallback when the key is missing or empty; saturates at the int range.
int iniInteger(const std::optional<std::string>& value, int fallback);

} // namespace tarvolin
