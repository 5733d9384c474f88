#pragma once
// Fixtures of the frame tests: the real SerialPort on a pseudo-terminal, with either the
// controller simulator or a scripted peer on the other end.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/TerminalState.h"
#include "protocol/FrameExchange.h"
#include "serial/Comm.h"
#include "sim/ControllerSimulator.h"
#include "sim/PseudoTerminal.h"
#include "tests/support/RecordingUserInterface.h"

namespace talvena::testing {

inline int OpenControllerPort(SerialPort& port, const std::string& path) {
  return port.OpenPort(path, kControllerBaudRate, kControllerByteSize, kParityNone, kOneStopBit);
}

// The terminal's side: port, state, user interface and the frame exchange on them.
struct TerminalSide {
  SerialPort port;
  TerminalState state;
  RecordingUserInterface ui;
  FrameExchange fx{port, state, ui};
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

// A peer that the test scripts byte by byte on the master side, in a thread of its own.
class ScriptedPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pty.Open(&error)) << error;
    ASSERT_EQ(OpenControllerPort(t.port, pty.slavePath()), kOpenConfigured);
  }
  void TearDown() override { StopPeer(); }
  void StopPeer() {
    stop = true;
    if (peer.joinable()) peer.join();
  }
  void RunPeer(std::function<void()> script) { peer = std::thread(std::move(script)); }
  // Next byte from the terminal, or -1 after timeoutMs.
  int Next(int timeoutMs = 2000) { return pty.ReadMaster(timeoutMs); }

  // Serves read frames until stopped: echoes 0x20 and the address, then writes
  // answer(address, n), n counting the readings of that address from 0; a negative answer
  // sends nothing. Every byte from the terminal lands in `received`.
  void ServeReads(std::function<int(int address, int n)> answer) {
    RunPeer([this, answer] {
      int readings[256] = {};
      int pending = -1;
      while (!stop) {
        const int b = pending >= 0 ? pending : Next(10);
        pending = -1;
        if (b < 0) continue;
        received.push_back(b);
        if (b != kReadRequest) continue;
        pty.WriteMaster(static_cast<uint8_t>(b));
        int a = -1;
        for (int i = 0; i < 200 && a < 0 && !stop; ++i) a = Next(10);
        if (a < 0) continue;
        received.push_back(a);
        pty.WriteMaster(static_cast<uint8_t>(a));
        const int value = answer(a, readings[a]++);
        if (value >= 0) pty.WriteMaster(static_cast<uint8_t>(value));
      }
    });
  }

  TerminalSide t;
  sim::PseudoTerminal pty;
  std::thread peer;
  std::atomic<bool> stop{false};
  std::vector<int> received;  // written by the peer thread; read after it stopped
};

}  // namespace talvena::testing
