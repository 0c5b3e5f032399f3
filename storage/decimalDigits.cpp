/*
 * Checks the whole text first, then builds the value digit by digit.
 */
#include "storage/decimalDigits.h"

bool isDigits(const std::string& text)
{
    // The loop alone would accept empty text.
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool parseDigits(const std::string& text, uint64_t& value)
{
    if (!isDigits(text))
        return false;
    uint64_t read = 0;
    for (char c : text) {
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Tested before multiplying, which could wrap: with digit 6, read may reach
        // 1844674407370955160.
        if (read > (UINT64_MAX - digit) / 10)
            return false;
        read = read * 10 + digit;
    }
    value = read;
    return true;
}
