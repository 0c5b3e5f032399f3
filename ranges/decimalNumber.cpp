// Numbers as the command line, plan.txt, range.txt and the folder names write
// them. Every number is read with an overflow check up to 2^64 inclusive.
#include "ranges/decimalNumber.h"

#include "storage/decimalDigits.h"

namespace {

constexpr char topText[] = "18446744073709551616";

constexpr int maxExponentOfTwo = 64;

// A number up to 2^64 inclusive, which one uint64_t cannot hold.
struct Wide {
    uint64_t low = 0;
    bool twoTo64 = false;
};

bool timesTenPlus(Wide& value, unsigned digit)
{
    constexpr uint64_t tenthOfTop = UINT64_MAX / 10;  // 1844674407370955161
    if (value.low > tenthOfTop)
        return false;
    const uint64_t tens = value.low * 10;
    if (tens > UINT64_MAX - digit) {
        // The only sum past UINT64_MAX that is still allowed: exactly 2^64.
        if (tens == tenthOfTop * 10 && digit == 6) {
            value.low = 0;
            value.twoTo64 = true;
            return true;
        }
        return false;
    }
    value.low = tens + digit;
    return true;
}

bool readDigits(const std::string& text, Wide& value)
{
    if (!isDigits(text))
        return false;
    value = Wide{};
    for (char c : text) {
        // Any digit after 2^64 has been reached makes the number larger still.
        if (value.twoTo64 || !timesTenPlus(value, static_cast<unsigned>(c - '0')))
            return false;
    }
    return true;
}

uint64_t narrowed(const Wide& value)
{
    return value.twoTo64 ? boundTwoTo64 : value.low;
}

} // namespace

bool parseDecimal(const std::string& text, uint64_t& value)
{
    Wide wide;
    if (!readDigits(text, wide))
        return false;
    value = narrowed(wide);
    return true;
}

bool parseNumber(const std::string& text, uint64_t& value)
{
    const auto e = text.find('e');
    const auto caret = text.find('^');
    if (e != std::string::npos && caret == std::string::npos) {
        Wide mantissa;
        uint64_t exponent = 0;
        if (!readDigits(text.substr(0, e), mantissa) || !parseDecimal(text.substr(e + 1), exponent))
            return false;
        // 2^64 is no multiple of ten, so only a mantissa of exactly 2^64 with e0 reaches it.
        if (mantissa.twoTo64) {
            if (exponent != 0)
                return false;
            value = boundTwoTo64;
            return true;
        }
        uint64_t result = mantissa.low;
        for (uint64_t i = 0; i < exponent && result != 0; i++) {
            if (result > UINT64_MAX / 10)
                return false;
            result *= 10;
        }
        value = result;
        return true;
    }
    if (caret != std::string::npos && e == std::string::npos) {
        uint64_t exponent = 0;
        if (text.substr(0, caret) != "2" || !parseDecimal(text.substr(caret + 1), exponent)
            || exponent > maxExponentOfTwo)
            return false;
        value = exponent == maxExponentOfTwo ? boundTwoTo64 : uint64_t{1} << exponent;
        return true;
    }
    return parseDecimal(text, value);
}

std::string boundText(uint64_t bound)
{
    return bound == UINT64_MAX ? topText : std::to_string(bound);
}

