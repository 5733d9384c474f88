#pragma once
// What the live display needs of the module capacity window: its selector, whether it is
// shown, and its ten bars. TCapacity implements it; tests and talvenactl use fakes or none.

namespace talvena {

class CapacityBars {
 public:
  virtual ~CapacityBars() = default;
  virtual bool IsShown() const = 0;
  virtual int Tag() const = 0;
  // Bar s (0..9) of the module; values outside 0..255 are limited by the bar.
  virtual void SetBar(int s, int value) = 0;
  virtual void RepaintBar(int s) = 0;
  // Shows the first `count` bars and labels and sizes the window to them.
  virtual void ChargerNum(int count) = 0;
};

}  // namespace talvena
