#pragma once
// A pseudo-terminal pair for the controller's side of the line: the simulator (or a test's
// scripted peer) works on the master, the terminal opens the slave path like a serial port.

#include <cstdint>
#include <string>
#include <vector>

namespace talvena::sim {

class PseudoTerminal {
 public:
  PseudoTerminal() = default;
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // Creates the pair. The slave is kept open here in raw mode: its line discipline then never
  // echoes or swallows flow-control bytes, and the terminal's close does not hang up the
  // master. false (with the reason in *error) when the system refused.
  bool Open(std::string* error = nullptr);
  // Closes the master: the terminal's side sees a hang-up.
  void CloseMaster();
  // Closes both sides.
  void Close();

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // Master-side helpers for scripted peers: one byte within timeoutMs (or -1), and writes.
  int ReadMaster(int timeoutMs);
  bool WriteMaster(uint8_t byte);
  bool WriteMaster(const std::vector<uint8_t>& bytes);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace talvena::sim
