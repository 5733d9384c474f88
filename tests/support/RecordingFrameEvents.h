#pragma once
// FrameEvents for tests: keeps how far the last block read came and how many diagnostic
// frame bodies were read.

#include "protocol/FrameExchange.h"

namespace talvena::testing {

class RecordingFrameEvents : public FrameEvents {
 public:
  int blockPosition = -1;  // the last index told, -1 before any
  int bodiesRead = 0;

  void BlockPosition(int index) override { blockPosition = index; }
  void FrameBodyRead() override { ++bodiesRead; }
};

}  // namespace talvena::testing
