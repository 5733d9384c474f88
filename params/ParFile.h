#pragma once
// The 610-byte parameter file: 256 random mask bytes, the image XOR mask XOR index XOR a
// fixed constant, random filler around two check bytes over the encoded image.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "params/ParameterImage.h"

namespace talvena {

constexpr size_t kParFileSize = 610;
constexpr uint8_t kParScramble = 0xB3;
constexpr size_t kParEncodedStart = 256;
constexpr size_t kParXorCheck = 590;
constexpr size_t kParSumCheck = 591;

using ParFileBytes = std::array<uint8_t, kParFileSize>;

// Fills `out` with `count` random bytes.
using RandomBytes = std::function<void(uint8_t* out, size_t count)>;
// The system's random source (getrandom).
void SystemRandomBytes(uint8_t* out, size_t count);
// Reproducible bytes for tests.
RandomBytes SeededRandomBytes(uint64_t seed);

ParFileBytes EncodeParFile(const ImageBytes& image, const RandomBytes& random);

enum class ParDecodeStatus { Ok, WrongLength, WrongChecks };
// Decodes a file's bytes. `image` is written only when the file is accepted: exactly 610
// bytes and at least one of the two check bytes right.
ParDecodeStatus DecodeParFile(std::span<const uint8_t> file, ImageBytes& image);

}  // namespace talvena
