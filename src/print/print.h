// The print pipeline: a print request is measured and admitted on a worker
// thread; the scheduler hands queued jobs one at a time to the print engine,
// which prints each into "./Print" and uses up the supplies as it goes.
//
// Threads and hand-overs:
//   PreProcess (the request's worker) -> CheckPrintData appends to Queue and
//     starts DataLobby once;
//   DataLobby (one thread for the life of the process) writes the head job's
//     file name into "ProcessExchange.txt", sets PrintRunning and starts
//     PrintInterface;
//   PrintInterface (at most one at a time) raises `top` when the job ends and
//     only then sets PrintFinished; DataLobby shifts the queue and sets
//     PrintIdle;
//   CancelPrint moves PrintRunning to PrintCancel, which the engine obeys
//     before its next line, for the job that printed when the "cancel" line
//     was read.
// Nobody polls: whoever changes printState, the queue or rechargePause calls
// NotifyChange(), and the waiting threads sleep in WaitForChange().
//
// Work count: a queued job counts from its admission until the scheduler has
// removed it and rewritten the board; an engine counts for its whole life. So
// the end of standard input waits until every queued job has printed.
#pragma once

#include <memory>

#include "state/state.h"

namespace korvu {

// Measures the file in word 1 for the user in word 0 and admits the job.
// Runs on the request's worker thread. Owns `args`. status.preprocessBusy is
// cleared once, by the admission, on every path.
void PreProcess(std::unique_ptr<CommandArgs> args);

// The scheduler: stores its kernel thread id in `tid`, then shifts ended jobs
// out of the queue and dispatches the head job until a stop is requested.
// Started once, by the first admission.
void DataLobby();

// The print engine for the job just dispatched, on the system clock. Started
// by the scheduler with printState at PrintRunning; at most one runs.
void PrintInterface();

// The job a "cancel" line may stop: the number of the job that prints, 0
// when printState is not PrintRunning. The console thread asks it as it
// reads the line, because a cancel stops only a job that printed then, never
// one that starts while the cancel waits for its thread.
int PrintingJob() EXCLUDES(lock);

// Asks job `job` (PrintingJob() when the line was read) to stop before its
// next line, if it is the one that prints, and says so on the board
// ("Current Printing is canceled." and "wating", but for the "printing" of
// another job that started since) whether or not it stopped one;
// printState changes only from PrintRunning. A `job` of 0 stops nothing.
// Any number may run at once.
void CancelPrint(int job) EXCLUDES(lock);

}  // namespace korvu
