// What korvu-console notes of the board: a change of its message, a new
// refusal with the reason the record gives, each line marked and escaped.
#include "board_notes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace korvu {
namespace {

PrinterSnapshot ViewOf(const std::string& message, std::optional<StatusRefusal> refusal = {}) {
  PrinterSnapshot view{".", Board{}};
  view.board->message = message;
  if (refusal) {
    view.record = StatusRecord{};
    view.record->message = message;
    view.record->refusal = refusal;
  }
  return view;
}

StatusRefusal Refill(const std::string& amount, int second) {
  StatusRefusal refusal;
  refusal.refill = true;
  refusal.supply = "A4";
  refusal.amount = amount;
  refusal.reason = "95 sheets on hand: " + amount + " more would make more than 100";
  refusal.time = WallTime(std::chrono::seconds(1'800'000'000 + second));
  return refusal;
}

TEST(BoardNotesTest, EachChangeOnce) {
  struct Step {
    PrinterSnapshot view;
    std::string note;
  };
  const std::vector<Step> steps = {
      // What the console finds when it attaches is not news.
      {ViewOf("Recharging is done"), ""},
      {ViewOf("Recharging is done"), ""},
      {ViewOf("Cannot execute command.", Refill("50", 0)),
       "board: Cannot execute command. (95 sheets on hand: 50 more would make more than 100)\n"},
      {ViewOf("Cannot execute command.", Refill("50", 0)), ""},
      // The same message again, for another refusal in the same second.
      {ViewOf("Cannot execute command.", Refill("60", 0)),
       "board: Cannot execute command. (95 sheets on hand: 60 more would make more than 100)\n"},
      // A message of several lines, one note line each; a reason the message
      // holds already is not repeated.
      {ViewOf("UserList : \n\t\t\t\tAlice\n\t\t\t\tBob"),
       "board: UserList : \nboard: \\x09\\x09\\x09\\x09Alice\nboard: \\x09\\x09\\x09\\x09Bob\n"},
      {ViewOf("alice big.txt\npaper low\n",
              StatusRefusal{false, "alice", "big.txt", "", "", "paper low", std::nullopt}),
       "board: alice big.txt\nboard: paper low\n"},
      {ViewOf("\x1b]0;owned\x07"), "board: \\x1b]0;owned\\x07\n"},
  };
  NotedBoard noted;
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(BoardNote(steps[i].view, noted), steps[i].note) << "step " << i;
  }
}

}  // namespace
}  // namespace korvu
