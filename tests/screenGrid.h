// What the console shows, cell by cell: on a terminal the captured output is
// played onto a grid; on Windows the console's own cells are read back.
#pragma once

#include <string>
#include <vector>

struct ScreenCapture {
    ScreenCapture();    // starts from a cleared screen
    ~ScreenCapture();
    /// The characters of `row` from column `first` to `last`, inclusive.
    std::u32string cells(int row, int first, int last);
    /// The output position: column, then row.
    std::pair<int, int> cursor();
};

/// Cells as UTF-8, for failure messages (letters below U+0800 are all the screen has).
inline std::string utf8(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The cells of `row` from column `first` on, as many as `expected` has letters.
#define EXPECT_CELLS(capture, row, first, expected) \
    do { \
        const std::u32string want = (expected); \
        const int last = (first) + static_cast<int>(want.size()) - 1; \
        const std::u32string got = (capture).cells(row, first, last); \
        EXPECT_TRUE(got == want) << "row " << (row) << " columns " << (first) << "-" << last \
                                 << ": \"" << utf8(got) << "\", expected \"" << utf8(want) << "\""; \
    } while (false)
