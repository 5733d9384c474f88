#pragma once
// The command layer of the Tools commands that talk to the controller: each runs the steps
// of its sequence, shows its messages, pages, titles and log lines in their order,
// takes what was read into the image, and returns what happened.

#include "protocol/Outcomes.h"

namespace talvena {

struct Terminal;

// What a front end puts around the commands that change the controller: a question before
// them, and the way out of a write that stopped part-way. The guard runs after the history
// has read the controller as it is, so it can say what will change.
class CommandGuard {
 public:
  virtual ~CommandGuard() = default;
  // False when the command is not to run.
  virtual bool ConfirmWrite() = 0;
  virtual bool ConfirmErase() = 0;
  virtual bool ConfirmReset() = 0;
  // After a write's own sequence and messages; may write again through the ordinary Write
  // and returns the last write's outcome.
  virtual WriteOutcome AfterWrite(const WriteOutcome& write) = 0;
};

class ControllerCommands {
 public:
  explicit ControllerCommands(Terminal& t) : t_(t) {}

  // Null: the commands run as they are.
  CommandGuard* guard = nullptr;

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
