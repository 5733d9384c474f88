#pragma once
// What the terminal knows of the controller's memory: the bytes it read from the controller,
// or wrote and read back, byte by byte. The parameter image holds the person's set; this
// holds the controller's, so that the live display can follow the controller without the
// set in memory being changed behind the person's back.

#include <bitset>
#include <cstdint>
#include <vector>

#include "params/ParameterImage.h"
#include "protocol/Outcomes.h"

namespace talvena {

struct ControllerMirror {
  ImageBytes bytes{};
  std::bitset<kImageSize> known;

  // Takes bytes confirmed from address `start` on (wrapping after 255).
  void Take(int start, const std::vector<uint8_t>& confirmed) {
    for (size_t i = 0; i < confirmed.size(); ++i) Set(start + static_cast<int>(i), confirmed[i]);
  }
  void Set(int address, uint8_t value) {
    bytes[static_cast<size_t>(address & 0xFF)] = value;
    known.set(static_cast<size_t>(address & 0xFF));
  }
  // Takes the addresses of a write journal that were read back as written.
  void TakeVerified(const std::vector<WriteStep>& journal) {
    for (const WriteStep& step : journal)
      if (step.verified) Set(step.address, static_cast<uint8_t>(step.value));
  }
  void Forget(int start, int count) {
    for (int i = 0; i < count; ++i) known.reset(static_cast<size_t>((start + i) & 0xFF));
  }
  void Forget() { known.reset(); }
};

}  // namespace talvena
