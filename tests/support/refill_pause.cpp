/*
 * Raises the shared pause flag at once and lowers it from a second thread when paper.txt shows the
 * expected text.
 */
#include "support/refill_pause.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/changes.h"
#include "state/state.h"
#include "support/korvu_process.h"
#include "support/workdir.h"

namespace korvu::test {

// Destroying a joinable std::thread would terminate the process.
RefillPause::~RefillPause() { Join(); }

void RefillPause::Start(std::string paper_when_done, std::function<void()> during) {
  status.rechargePause.store(1);
  NotifyChange();
  thread_ = std::thread([paper = std::move(paper_when_done), during = std::move(during)] {
    // A timeout is only recorded as a failure: the pause is cleared all the same.
    EXPECT_TRUE(WaitFor([&] { return ReadFile("paper.txt") == paper; }))
        << "paper.txt never read " << paper;
    if (during) during();
    status.rechargePause.store(0);
    NotifyChange();
  });
}

void RefillPause::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace korvu::test
