/*
 * Encodes a parameter image into a par file and back. The first kImageSize bytes hold a random
 * mask. Each image byte is stored at kParEncodedStart + i, XORed with its mask byte, the low byte
 * of i and kParScramble. An XOR and a sum of the stored bytes follow as checks, with random filler
 * around them. RandomBytes lets callers use system randomness or a seeded sequence for repeatable
 * files.
 */
#include "params/ParFile.h"

#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <random>

namespace talvena {

void SystemRandomBytes(uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    // getrandom may return fewer bytes than asked for, so this loops. EINTR retries, and any other
    // error fills the rest from random_device.
    const ssize_t n = getrandom(out + done, count - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel source: random_device still gives unpredictable bytes.
      std::random_device device;
      for (; done < count; ++done) out[done] = static_cast<uint8_t>(device());
    }
  }
}

RandomBytes SeededRandomBytes(uint64_t seed) {
  auto engine = std::make_shared<std::mt19937_64>(seed);
  return [engine](uint8_t* out, size_t count) {
    // The top byte of each 64-bit output is used. Copies of the function share the engine, so
    // successive calls continue one sequence.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>((*engine)() >> 56);
  };
}

ParFileBytes EncodeParFile(const ImageBytes& image, const RandomBytes& random) {
  ParFileBytes file{};
  random(file.data(), kImageSize);  // mask
  uint8_t x = 1;
  uint8_t s = 1;
  for (size_t i = 0; i < kImageSize; ++i) {
    const auto e = static_cast<uint8_t>(file[i] ^ i ^ image[i] ^ kParScramble);
    file[kParEncodedStart + i] = e;
    x ^= e;
    s = static_cast<uint8_t>(s + e);
  }
  random(file.data() + 512, kParXorCheck - 512);  // filler before the checks
  file[kParXorCheck] = x;
  file[kParSumCheck] = s;
  random(file.data() + kParSumCheck + 1, kParFileSize - kParSumCheck - 1);  // filler after
  return file;
}

ParDecodeStatus DecodeParFile(std::span<const uint8_t> file, ImageBytes& image) {
  if (file.size() != kParFileSize) return ParDecodeStatus::WrongLength;
  ImageBytes decoded;
  uint8_t x = 1;
  uint8_t s = 1;
  // x and s start at 1, as in the encoder, so the checks of an unchanged file match.
  for (size_t i = 0; i < kImageSize; ++i) {
    const uint8_t e = file[kParEncodedStart + i];
    // XOR undoes itself: the same mask byte, index and scramble give back the image byte.
    decoded[i] = static_cast<uint8_t>(file[i] ^ e ^ i ^ kParScramble);
    x ^= e;
    s = static_cast<uint8_t>(s + e);
  }
  // One right check byte is enough.
  if (x != file[kParXorCheck] && s != file[kParSumCheck]) return ParDecodeStatus::WrongChecks;
  // The caller's image is written only after the checks, so a refused file leaves it as it was.
  image = decoded;
  return ParDecodeStatus::Ok;
}

}  // namespace talvena
