// Ranges as the command line, plan.txt and the folder names write them. Every number is read with an overflow check up to 2^64 inclusive.
#include "ranges/rangePlan.h"

#include "ranges/rangeRecord.h"

#include <vector>

namespace {

constexpr int maxExponentOfTwo = 64;

// A number up to 2^64 inclusive, which one uint64_t cannot hold.
struct Wide {
    uint64_t low = 0;
    bool twoTo64 = false;
};

bool isDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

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

// "from A" and the like: the key, one space, the value.
bool splitKeyValue(const std::string& line, std::string& key, std::string& value)
{
    const auto space = line.find(' ');
    if (space == std::string::npos) {
        key = line;
        value.clear();
        return false;
    }
    key = line.substr(0, space);
    value = line.substr(space + 1);
    return true;
}

// The lines of a text without their LF or CR LF; a last line without an end counts too.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        const bool ended = end != std::string::npos;
        if (!ended)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (ended && !line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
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

Range nextRange(uint64_t from, uint64_t to, uint64_t width)
{
    // Compared as distances, so that from + width never overflows.
    return {from, to - from > width ? from + width : to};
}

std::string rangeFolderName(const Range& range)
{
    return boundText(range.from) + "-" + boundText(range.to);
}

bool parseRangeFolderName(const std::string& name, Range& range)
{
    const auto dash = name.find('-');
    if (dash == std::string::npos)
        return false;
    Range parsed;
    if (!parseDecimal(name.substr(0, dash), parsed.from) || !parseDecimal(name.substr(dash + 1), parsed.to)
        || parsed.from >= parsed.to)
        return false;
    // One spelling per range, so that a folder is found under the name the plan gives it.
    if (rangeFolderName(parsed) != name)
        return false;
    range = parsed;
    return true;
}

bool parsePlan(const std::string& text, Plan& plan, std::string& error)
{
    Plan parsed;
    bool seen[3] = {};
    const char* const keys[] = {"from", "to", "width"};
    uint64_t* const fields[] = {&parsed.from, &parsed.to, &parsed.width};
    for (const auto& line : splitLines(text)) {
        if (line.empty())
            continue;
        std::string key, value;
        splitKeyValue(line, key, value);
        int slot = -1;
        for (int i = 0; i < 3; i++)
            if (key == keys[i])
                slot = i;
        if (slot < 0) {
            error = "plan.txt has a line it should not have: \"" + line + "\".";
            return false;
        }
        if (seen[slot]) {
            error = std::string("plan.txt gives \"") + keys[slot] + "\" twice.";
            return false;
        }
        if (!parseNumber(value, *fields[slot])) {
            error = "plan.txt: \"" + line + "\" does not hold a number up to 2^64.";
            return false;
        }
        seen[slot] = true;
    }
    for (int i = 0; i < 3; i++)
        if (!seen[i]) {
            error = std::string("plan.txt has no line \"") + keys[i] + " ...\".";
            return false;
        }
    if (parsed.from >= parsed.to || parsed.width == 0) {
        error = "plan.txt: \"from\" must lie below \"to\" and \"width\" must not be 0.";
        return false;
    }
    plan = parsed;
    return true;
}
