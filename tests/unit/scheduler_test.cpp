// The scheduler's shift of the queue.
#include "print/scheduler.h"

#include <gtest/gtest.h>

#include <string>

#include "state/state.h"
#include "support/workdir.h"

namespace korvu {
namespace {

TEST(ShiftQueueTest, EndedJobLeavesAndTheRestMoveDownWhole) {
  test::ScopedWorkdir dir;
  MutexLock guard(lock);
  const std::string long_name(200, 'n');
  Queue[0] = {"al", 1, 10, 1, 10, "a"};
  Queue[1] = {"bob " + long_name, 2, 20, 0, 0, "b " + long_name};
  Queue[2] = {"carol", 3, 30, 0, 0, "c.txt"};
  end = 3;
  top = 1;  // raised by the engine as the job ended
  ShiftQueue();
  EXPECT_EQ(top, 0);
  EXPECT_EQ(end, 2);
  EXPECT_EQ(Queue[0].user, "bob " + long_name);
  EXPECT_EQ(Queue[0].fileName, "b " + long_name);
  EXPECT_EQ(Queue[0].pages, 2);
  EXPECT_EQ(Queue[0].ink, 20);
  EXPECT_EQ(Queue[0].printedPages, 0);
  EXPECT_EQ(Queue[0].usedInk, 0);
  EXPECT_EQ(Queue[1].user, "carol");
  EXPECT_EQ(Queue[2].user, "") << "a vacated slot holds no texts";
  EXPECT_EQ(Queue[2].fileName, "");

  top = 1;
  ShiftQueue();
  EXPECT_EQ(Queue[0].user, "carol");
  top = 1;
  ShiftQueue();
  EXPECT_EQ(end, 0);
  EXPECT_EQ(Queue[0].user, "") << "the last job's texts are released";
}

}  // namespace
}  // namespace korvu
