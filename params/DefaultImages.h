#pragma once
// A plausible factory parameter set per version code, for the controller simulator and for
// tests: serial number 1234, every parameter within the limits of the shipped definition
// file of that version, the block check byte right, byte 255 the version code. The
// statistics of versions '6' and '7' are zero.

#include <array>
#include <cstdint>

#include "params/ParameterImage.h"

namespace talvena {

constexpr int kDefaultSerialNumber = 1234;

// Version code '3'..'7'; any other code gives an image of zeros.
std::array<uint8_t, kImageSize> DefaultParameterImage(int version);

}  // namespace talvena
