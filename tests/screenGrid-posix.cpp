// Plays what the program wrote to standard output onto a grid, the way an
// ANSI terminal would: cursor moves, clears, line breaks, UTF-8 one cell a letter.
#include "tests/screenGrid.h"

#include <iostream>
#include <sstream>

namespace {

// Swaps the buffer behind std::cout for a string while a ScreenCapture lives, and answers
// questions about the screen by replaying all the text caught so far on a blank grid. Nothing is
// kept between questions, so each one sees the state after the latest output. The buffer and the
// saved original are shared by the whole file, so only one capture may be alive at a time.
std::ostringstream captured;
std::streambuf* original = nullptr;

// 25 rows of 132 cells, with x and y counted from 0. Nothing wraps or scrolls, so the cursor must
// be inside the grid whenever a letter is put.
struct Grid {
    std::vector<std::u32string> rows = std::vector<std::u32string>(25, std::u32string(132, U' '));
    int x = 0, y = 0;

    void put(char32_t c)
    {
        rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = c;
        x++;
    }

    void play(const std::string& bytes)
    {
        for (size_t i = 0; i < bytes.size();) {
            const unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                size_t end = i + 2;
                while (end < bytes.size() && !std::isalpha(static_cast<unsigned char>(bytes[end])))
                    end++;
                const std::string args = bytes.substr(i + 2, end - i - 2);
                if (bytes[end] == 'H') {
                    // Terminal positions count from 1 and default to 1: "5;10" gives y = 4 and x =
                    // 9, and empty arguments give the top left corner.
                    int row = 1, column = 1;
                    std::sscanf(args.c_str(), "%d;%d", &row, &column);
                    y = row - 1;
                    x = column - 1;
                } else if (bytes[end] == 'J') {
                    *this = Grid();
                }
                // Sequences ending in another letter, such as colours, are skipped without a trace
                // on the grid.
                i = end + 1;
            } else if (c == '\n') {
                x = 0;
                y++;
                i++;
            } else if (c == '\r') {
                x = 0;
                i++;
            } else {
                // The lead byte tells how many bytes follow, and each adds six bits: D0 96 gives
                // 0x10, then 0x10 << 6 | 0x16 = 0x416.
                char32_t letter = c;
                int more = 0;
                if (c >= 0xF0) { letter = c & 0x07; more = 3; }
                else if (c >= 0xE0) { letter = c & 0x0F; more = 2; }
                else if (c >= 0xC0) { letter = c & 0x1F; more = 1; }
                for (int k = 1; k <= more && i + static_cast<size_t>(k) < bytes.size(); k++)
                    letter = (letter << 6) | (static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]) & 0x3F);
                put(letter);
                i += static_cast<size_t>(more) + 1;
            }
        }
    }
};

Grid played()
{
    std::cout.flush();
    Grid grid;
    grid.play(captured.str());
    return grid;
}

} // namespace

ScreenCapture::ScreenCapture()
{
    captured.str("");
    // rdbuf returns the buffer it replaces, which the destructor needs to put back.
    original = std::cout.rdbuf(captured.rdbuf());
}

ScreenCapture::~ScreenCapture()
{
    std::cout.rdbuf(original);
}

// Rows and columns count from 0, and last is included.
std::u32string ScreenCapture::cells(int row, int first, int last)
{
    return played().rows[static_cast<size_t>(row)].substr(static_cast<size_t>(first),
                                                           static_cast<size_t>(last - first + 1));
}

std::pair<int, int> ScreenCapture::cursor()
{
    const Grid grid = played();
    return {grid.x, grid.y};
}
