/*
 * Derives the parameter block length from the version code and keeps a check byte right after the
 * block: 0xAC XORed with every block byte.
 */
#include "params/ParameterImage.h"

namespace talvena {

int ParamBlockLength(int version) {
  if (version < '6') return 30;
  if (version == '6') return 37;
  return 44;
}

uint8_t ComputeBlockCheck(const ParameterImage& image) {
  const int n = ParamBlockLength(image.imageVersion);
  uint8_t check = 0xAC;
  for (int i = 0; i < n; ++i) check ^= image.bytes[static_cast<size_t>(i)];
  return check;
}

void StoreBlockCheck(ParameterImage& image) {
  // For '6' the check over bytes 0..36 goes to byte 37.
  image.bytes[static_cast<size_t>(ParamBlockLength(image.imageVersion))] = ComputeBlockCheck(image);
}

bool BlockCheckValid(const ParameterImage& image) {
  return image.bytes[static_cast<size_t>(ParamBlockLength(image.imageVersion))] ==
         ComputeBlockCheck(image);
}

}  // namespace talvena
