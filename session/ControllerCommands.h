#pragma once
// The command layer of the Tools commands that talk to the controller: each runs the steps
// of its sequence, shows its messages, pages, titles and log lines in their order,
// takes what was read into the image, and returns what happened.

#include "protocol/Outcomes.h"

namespace talvena {

struct Terminal;

class ControllerCommands {
 public:
  explicit ControllerCommands(Terminal& t) : t_(t) {}

  ReadOutcome Readdatafromcontroller1Click();
  WriteOutcome Writedatatocontroller1Click();
  EraseOutcome Eraseerrorcounters1Click();
  void Erasestatusanderrorcounters1Click() {}
  ResetOutcome Reser1Click();

 private:
  // The sequences themselves; the commands wrap them in what the service history needs.
  WriteOutcome WriteSequence();
  EraseOutcome EraseSequence();

  Terminal& t_;
};

}  // namespace talvena
