#pragma once
// The frame layer's events on the terminal's window: the progress bar of a block read, and
// the activity mark in status panel 1, emptied while diagnostic frames come.

#include "core/UserInterface.h"
#include "protocol/FrameExchange.h"

namespace talvena {

class FrameActivity final : public FrameEvents {
 public:
  explicit FrameActivity(UserInterface& ui) : ui_(ui) {}
  void BlockPosition(int index) override { ui_.SetProgressPosition(index); }
  void FrameBodyRead() override { ui_.SetStatusPanel(1, ""); }

 private:
  UserInterface& ui_;
};

}  // namespace talvena
