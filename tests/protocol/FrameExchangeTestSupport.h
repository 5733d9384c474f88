#pragma once
// Fixtures of the frame tests: a scripted line on virtual time for the frame rules and their
// timing, and the real SerialPort on a pseudo-terminal with the controller simulator on the
// other end.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/TerminalState.h"
#include "protocol/FrameExchange.h"
#include "serial/Comm.h"
#include "sim/ControllerSimulator.h"
#include "tests/support/RecordingFrameEvents.h"
#include "tests/support/ScriptedLine.h"

namespace talvena::testing {

inline int OpenControllerPort(SerialPort& port, const std::string& path) {
  return port.OpenPort(path, kControllerBaudRate, kControllerByteSize, kParityNone, kOneStopBit);
}

// The terminal's side: port, state, what the frame layer tells, and the frame exchange on them.
struct TerminalSide {
  SerialPort port;
  TerminalState state;
  RecordingFrameEvents events;
  FrameExchange fx{port, state, events};
};

class SimulatorTest : public ::testing::Test {
 protected:
  // Starts a simulator (without diagnostic frames unless asked) and opens its port.
  void StartSim(sim::SimOptions options = NoFrames()) {
    sim = std::make_unique<sim::ControllerSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim->Start(&error)) << error;
    ASSERT_EQ(OpenControllerPort(t.port, sim->Path()), kOpenConfigured);
  }
  static sim::SimOptions NoFrames() {
    sim::SimOptions o;
    o.frames = false;
    return o;
  }
  void TearDown() override {
    t.port.ClosePort();
    if (sim) sim->Stop();
  }

  TerminalSide t;
  std::unique_ptr<sim::ControllerSimulator> sim;
};

// The terminal's side on a scripted line on virtual time: every pause and wait of the frame
// layer shows exactly in the line's clock and transcript.
class LineTest : public ::testing::Test {
 protected:
  using Stamped = ScriptedLine::Stamped;

  ScriptedLine line;
  TerminalState state;
  RecordingFrameEvents events;
  FrameExchange fx{line, state, events};
};

}  // namespace talvena::testing
