// The report of a folder's status: its facts as lines of text, as JSON, and as
// a page with pictures, all from one list so that the three say the same.
#pragma once

#include "report/folderStatus.h"

#include <string>
#include <vector>

/// One fact of the report: its label and what it says.
struct Fact {
    std::string label;
    std::string value;
    bool ofOneRange = false;  // a line of the list of ranges that failed or stopped
};

/// The facts of the report, in the order they are shown.
std::vector<Fact> statusFacts(const FolderStatus& status);

/// True when the folder is one of the program's and nothing in it is damaged.
bool statusClean(const FolderStatus& status);

/// The text report: a line per fact, each at most 80 columns.
std::string statusText(const FolderStatus& status);

/// The same facts as one JSON object.
std::string statusJson(const FolderStatus& status);

/// The report page: one HTML file with its pictures inline, nothing loaded from elsewhere.
std::string statusPage(const FolderStatus& status);

/// Text from a folder made safe to show: each byte that is no part of valid UTF-8
/// becomes U+FFFD, each control character (C0, DEL, C1) a visible escape such as \x1B.
std::string visibleText(const std::string& text);

/// A count with its thousands apart: 1,234,567.
std::string groupedText(uint64_t number);

/// A number in three figures: 0.52, 5.21, 37.5, 1,234.
std::string figuresText(double number);

/// A length of time: 40 s, 12 min, 4 h 20 min, 3 d 4 h.
std::string durationText(double seconds);

/// A time in UTC to the minute: 2026-12-24 12:35 UTC.
std::string whenText(int64_t unixSeconds);
