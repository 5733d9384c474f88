#pragma once
// The one parameter set the terminal holds: the controller's memory at addresses 0..254
// plus byte 255, the version code of the set.

#include <array>
#include <cstdint>
#include <string>

namespace talvena {

constexpr int kImageSize = 256;
constexpr int kStatisticsStart = 64;    // statistics block of versions '6' and '7'
constexpr int kStatisticsLength = 147;  // addresses 64..210
constexpr int kCounterStart = 64;       // range zeroed by "erase error counters"
constexpr int kCounterLength = 191;     // addresses 64..254
constexpr int kEditMarkByte = 249;      // set to 255 by every value edit
constexpr int kVersionByte = 255;       // version code of the set; 0 in the oldest files

using ImageBytes = std::array<uint8_t, kImageSize>;

struct ParameterImage {
  ImageBytes bytes{};
  int paramsLoaded = 0;    // the image holds a valid set
  int paramsModified = 0;  // edited since loaded, read or saved
  int imageVersion = 0;    // version code of the set, from a file load or a controller read
  int serialNumber = 0;    // bytes 0..1, high byte first
  std::string lastLoadError;
  std::string currentFileName;  // the name last chosen in the Open dialog

  uint8_t& operator[](int i) { return bytes[static_cast<size_t>(i) & 0xFF]; }
  uint8_t operator[](int i) const { return bytes[static_cast<size_t>(i) & 0xFF]; }
  int SerialFromBytes() const { return bytes[0] * 256 + bytes[1]; }
};

// Length of the parameter block for a version code: 30 below '6', 37 for '6', 44 above.
int ParamBlockLength(int version);
// 0xAC XOR image[0..N-1], N = ParamBlockLength(imageVersion).
uint8_t ComputeBlockCheck(const ParameterImage& image);
// Stores the block check byte at image[N].
void StoreBlockCheck(ParameterImage& image);
bool BlockCheckValid(const ParameterImage& image);

}  // namespace talvena
