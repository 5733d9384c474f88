#pragma once
// The Tools commands that move data between the terminal and the controller: read the
// parameter set and statistics, write the parameter set with read-back verification, erase
// the error counters, reset. Each command blocks until it is done.

#include <string>
#include <vector>

#include "core/TerminalState.h"
#include "core/UserInterface.h"

namespace talvena {

class DiagDisplay;
class EventLog;
class FrameExchange;
class ParameterFiles;
class Parameters;
class SerialPort;

class ControllerOps {
 public:
  ControllerOps(FrameExchange& link, SerialPort& port, TerminalState& state, Parameters& params,
                ParameterFiles& files, EventLog& log, DiagDisplay& diag,
                std::vector<std::string>& statusReport, UserInterface& ui);

  // Reads controller addresses start.. into the same image offsets (wrapping at 255).
  // 0 on success, 2 on failure; after a failure only the bytes confirmed by two equal
  // readings have been taken over.
  int ReadImageRange(int start, int count);
  // Writes image bytes start.. to the same controller addresses, each verified by a read.
  // The outcome is left in the frame layer's commErrors.
  void WriteImageRange(int start, int count, const std::string& caption);
  // Sets controller addresses start.. to zero, then guards the serial number's high byte.
  void ClearControllerRange(int start, int count);

  void Readdatafromcontroller1Click();
  void Writedatatocontroller1Click();
  void Eraseerrorcounters1Click();
  void Erasestatusanderrorcounters1Click() {}
  void Reser1Click();

  // The statistics read of the last Read command: 0 read, 2 failed, -1 not read (versions
  // below '6' keep no statistics).
  int statisticsResult = -1;

  // Fixed pauses of the sequences.
  static constexpr int kWakeUpPauseMs = 64;
  static constexpr int kWritePauseMs = 2;
  static constexpr int kEraseRetryBudget = 10;
  static constexpr int kWriteRetryBudget = 3;

 private:
  void SendRaw(std::initializer_list<int> bytes);
  void WakeUp();
  void GuardAddressZero();
  void RefreshStatus();
  void BuildStatusReport();

  FrameExchange& link_;
  SerialPort& port_;
  TerminalState& state_;
  Parameters& params_;
  ParameterFiles& files_;
  EventLog& log_;
  DiagDisplay& diag_;
  std::vector<std::string>& statusReport_;
  UserInterface& ui_;
};

}  // namespace talvena
