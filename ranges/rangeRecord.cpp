// The range record: a few "name value" lines, replaced atomically, so that the
// merge can tell a finished range from one stopped halfway.
#include "ranges/rangeRecord.h"

#include "storage/fileReplace.h"
#include "ranges/decimalNumber.h"

#include <filesystem>
#include <fstream>
#include <sstream>

bool parseBound(const std::string& text, uint64_t& bound)
{
    return parseDecimal(text, bound);
}

bool readRangeRecord(const std::string& path, RangeRecord& record)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return false;
    RangeRecord read;
    bool hasFrom = false, hasTo = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        std::string name, value;
        fields >> name >> value;
        uint64_t number = 0;
        if (name == "from")
            hasFrom = parseBound(value, read.from);
        else if (name == "to")
            hasTo = parseBound(value, read.to);
        else if (name == "done")
            read.done = true;
        else if (name == "version")
            read.version = value;
        else if (parseDecimal(value, number)) {
            if (name == "primes")
                read.primes = number;
            else if (name == "found24")
                read.found24 = number;
            else if (name == "found16")
                read.found16 = number;
            else if (name == "found15")
                read.found15 = number;
            else if (name == "seconds")
                read.seconds = number;
        }
    }
    if (!hasFrom || !hasTo)
        return false;
    record = read;
    return true;
}

bool writeRangeRecord(const std::string& path, const RangeRecord& record)
{
    std::string text = "from " + boundText(record.from) + "\n" + "to " + boundText(record.to) + "\n";
    if (record.done) {
        text += "done\n";
        text += "primes " + std::to_string(record.primes) + "\n";
        text += "found24 " + std::to_string(record.found24) + "\n";
        text += "found16 " + std::to_string(record.found16) + "\n";
        text += "found15 " + std::to_string(record.found15) + "\n";
        text += "seconds " + std::to_string(record.seconds) + "\n";
        text += "version " + record.version + "\n";
    }
    return replaceFile(path, text);
}

uint64_t distinctSets(const std::string& path)
{
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    uint64_t count = 0;
    uint64_t last = 0;
    std::string line;
    while (std::getline(in, line)) {
        uint64_t first = 0;
        const auto colon = line.find(':');
        if (colon == std::string::npos || !parseDecimal(line.substr(0, colon), first))
            continue;
        if (count == 0 || first > last) {
            count++;
            last = first;
        }
    }
    return count;
}
