// Numbers as the program writes and reads them outside the checkpoint: decimal
// digits up to 2^64 inclusive, and on the command line also 1e15, 1.5e12 and 2^60.
#pragma once

#include <cstdint>
#include <string>

/// The bound 2^64, kept as the largest 64-bit number, which no prime equals.
constexpr uint64_t boundTwoTo64 = UINT64_MAX;

/// What a number as the command line writes it turned out to be.
enum class NumberReading { whole, notNumber, fraction, aboveTwoTo64 };

/// Reads decimal digits, `1e15`, `1.5e12` (a whole number only) or `2^60`, at most 2^64 (read as boundTwoTo64).
NumberReading readNumber(const std::string& text, uint64_t& value);

/// readNumber, true only for a whole number up to 2^64.
bool parseNumber(const std::string& text, uint64_t& value);

/// Reads decimal digits only, as folder names and record files hold them; 2^64 reads as boundTwoTo64.
bool parseDecimal(const std::string& text, uint64_t& value);

/// A bound in decimal; UINT64_MAX as the digits of 2^64.
std::string boundText(uint64_t bound);
