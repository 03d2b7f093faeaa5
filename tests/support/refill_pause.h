// A refill as the print engine sees it, for in-process tests: the pause flag
// set while the engine prints, and cleared by a thread of its own once a
// condition holds, as the refill's thread clears it when its seconds are up.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace korvu::test {

class RefillPause {
 public:
  RefillPause() = default;
  // Joins the refill's thread.
  ~RefillPause();
  RefillPause(const RefillPause&) = delete;
  RefillPause& operator=(const RefillPause&) = delete;

  // Sets status.rechargePause and tells the waiters. A thread then waits
  // until paper.txt reads `paper_when_done` (the engine has finished the
  // sheet it was in), runs `during` there and clears the pause. Called at
  // most once, typically from a ManualClock's sleep callback.
  void Start(std::string paper_when_done, std::function<void()> during);
  // Waits for the refill's thread to end.
  void Join();

 private:
  std::thread thread_;
};

}  // namespace korvu::test
