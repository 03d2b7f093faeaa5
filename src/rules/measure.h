// The reading rule of submitted files, shared by the measurement and the
// print engine so that a job's measured pages and ink are exactly what
// printing it uses. Pure: the readers that apply it to files are in
// reading/measure_file.h.
//
// A file is read in pieces: one piece is at most ReadLimit (254) bytes and
// ends after the first line feed, which belongs to it. Every piece counts as
// one line, so a source line of 254 bytes or more before its line feed is
// several lines. Bytes are taken as they are: a carriage return is an
// ordinary byte of the piece. A piece prints, and uses ink, only in its first
// PrintWidth (30) columns, up to its end: its first carriage return, line
// feed or NUL, or the end of the piece. Every printed byte but the space is
// one unit of ink.
#pragma once

#include <string_view>

namespace korvu {

// The part of `piece` that prints: its bytes before its end within the
// first PrintWidth columns.
std::string_view PrintedPart(std::string_view piece);

// The ink units of a printed part: its bytes other than the space.
int InkOf(std::string_view printed);

// Sheets for `lines` lines: one per LinesPerSheet, and one for the rest.
int PagesFor(int lines);

// The seconds the print engine takes for `lines` lines: it pauses a second
// after each full sheet, and the last sheet, when short of full, goes out
// without a pause.
int PrintSeconds(int lines);

}  // namespace korvu
