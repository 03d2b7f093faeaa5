// What the hostile-file tests share: the texts a hostile directory holds in
// place of a record, and the terminal's own measure of a line shown.
#pragma once

#include <string>

namespace korvu::test {

// A JSON object of `keys` short keys ("0":0,...) and a line feed: 6,600 keys
// fit a line of the job log, 25,000 a status record.
std::string ObjectOfKeys(int keys);

// The columns a UTF-8 terminal gives `line`, by the C library's wcswidth,
// whatever this process's locale; -1 when the line holds a character that
// the terminal cannot print or bytes that are no UTF-8.
int TerminalColumns(const std::string& line);

}  // namespace korvu::test
