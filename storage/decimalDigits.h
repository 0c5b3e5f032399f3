// Decimal digits as the record files and folder names hold them: no sign, no
// spaces, nothing after the last digit.
#pragma once

#include <cstdint>
#include <string>

/// Whether `text` is one or more decimal digits and nothing else.
bool isDigits(const std::string& text);

/// Reads digits only, up to 2^64 - 1; false, `value` untouched, for anything else.
bool parseDigits(const std::string& text, uint64_t& value);
