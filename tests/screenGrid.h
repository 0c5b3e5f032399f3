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
