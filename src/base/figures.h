// The fixed figures of the printer, the names of the files of the working
// directory and the state texts of the board: what every part of Korvu, the
// server and its companion programs alike, agrees on. Constants only.
#pragma once

namespace korvu {

// Fixed figures of the printer.
constexpr int QueueSlots = 5;
constexpr int PaperCapacity = 100;  // sheets
constexpr int InkCapacity = 3000;   // units
constexpr int PaperStep = 10;       // sheets added per second of a refill
constexpr int InkStep = 100;        // units added per second of a refill
constexpr int LinesPerSheet = 10;
constexpr int PrintWidth = 30;         // columns printed, and scanned for ink
constexpr int ReadLimit = 254;         // bytes in one read of a submitted file
constexpr int WordSize = 265;          // bytes of one CommandArgs word
constexpr int MaxLine = WordSize - 1;  // characters of a console line
constexpr int MessageSize = 1000;      // the board message: 999 characters and a NUL

// The two supplies.
enum class Supply { Paper, Ink };

// Files of the working directory, always named relative to it.
inline constexpr char AmountOfPaper[] = "paper.txt";
inline constexpr char AmountOfInk[] = "ink.txt";
inline constexpr char Userdata[] = "User.txt";
inline constexpr char BoardFile[] = "DisplayContent.txt";
inline constexpr char ExchangeFile[] = "ProcessExchange.txt";
inline constexpr char UserdataCopy[] = "copy_userdata.txt";
inline constexpr char PrintDir[] = "./Print";
// The record of every job and refill that ended, appended (state/job_log.h).
inline constexpr char JobLog[] = "jobs.log";
// The status record, replaced with every board (rules/status_format.h).
inline constexpr char StatusFile[] = "status.json";
// Held locked by the Korvu that serves the directory (base/server_lock.h).
inline constexpr char LockFile[] = "korvu.lock";
// The control socket of a serving Korvu (korvu --serve), where operators'
// consoles attach.
inline constexpr char ControlSocketFile[] = "korvu.sock";
// How the one line begins that a connection to it gets when it may not
// attach, before it is closed.
inline constexpr char ConsoleRefused[] = "korvu: console refused: ";

// The four state texts the board shows. The server's `now_display.state`
// always points at one of them, so a refill can remember the one it found and
// put it back.
inline constexpr char StateWaiting[] = "waiting";
// "wating" (sic): the board's state after a cancel; keep the spelling.
inline constexpr char StateWating[] = "wating";
inline constexpr char StatePrinting[] = "printing";
inline constexpr char StateRecharging[] = "Recharging";

}  // namespace korvu
