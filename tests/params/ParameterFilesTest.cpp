// The .par codec, reading and writing parameter files with what each did, the oldest layout
// and the defaults of the conversion. The File commands are tested in tests/session.

#include <gtest/gtest.h>

#include "params/DefaultImages.h"
#include "params/ParFile.h"
#include "params/ParameterFiles.h"
#include "tests/params/ParamsTestSupport.h"

namespace talvena::testing {
namespace {

// Checks the layout byte by byte: bytes 256 to 511 hold each image byte XORed with the mask byte
// at the same index in bytes 0 to 255, with the index itself and with 0xB3. Byte 590 is the XOR of
// those 256 encoded bytes, starting from 1. Byte 591 is their sum modulo 256, also starting from
// 1.
TEST(ParCodec, LayoutChecksAndRoundTrip) {
  const ImageBytes image = DefaultParameterImage('7');
  const ParFileBytes file = EncodeParFile(image, SeededRandomBytes(7));
  uint8_t x = 1, s = 1;
  for (size_t i = 0; i < 256; ++i) {
    const uint8_t e = file[256 + i];
    EXPECT_EQ(e, file[i] ^ image[i] ^ i ^ 0xB3);
    x ^= e;
    s = static_cast<uint8_t>(s + e);
  }
  EXPECT_EQ(file[590], x);
  EXPECT_EQ(file[591], s);
  ImageBytes back{};
  // Decoding must rebuild the exact image. So the mask in bytes 0 to 255 is all the decoder needs
  // to undo the encoding.
  EXPECT_EQ(DecodeParFile(file, back), ParDecodeStatus::Ok);
  EXPECT_EQ(back, image);
  // Another mask and filler, the same image.
  const ParFileBytes other = EncodeParFile(image, SeededRandomBytes(8));
  // A different seed gives a different mask and filler, so the file bytes differ, yet both files
  // decode to the same image.
  EXPECT_NE(other, file);
  ImageBytes again{};
  EXPECT_EQ(DecodeParFile(other, again), ParDecodeStatus::Ok);
  EXPECT_EQ(again, image);
}

// Decoding accepts a file when either check byte matches. It refuses only when both are wrong, and
// a refusal leaves the output image exactly as it was.
TEST(ParCodec, OneRightCheckByteIsEnoughAndAFailureWritesNothing) {
  const ImageBytes image = DefaultParameterImage('5');
  ParFileBytes file = EncodeParFile(image, SeededRandomBytes(1));
  ImageBytes out{};
  // Only byte 590 is wrong here; byte 591 still matches, so the result is Ok.
  file[590] ^= 1;
  EXPECT_EQ(DecodeParFile(file, out), ParDecodeStatus::Ok);
  EXPECT_EQ(out, image);
  // This restores 590 and breaks 591 instead, which is still accepted.
  file[590] ^= 1;
  file[591] ^= 1;
  EXPECT_EQ(DecodeParFile(file, out), ParDecodeStatus::Ok);
  // Breaking 590 again leaves both check bytes wrong.
  file[590] ^= 1;
  // The 0x5A fill makes any partial write by a failed decode show up in the comparison.
  out.fill(0x5A);
  const ImageBytes untouched = out;
  EXPECT_EQ(DecodeParFile(file, out), ParDecodeStatus::WrongChecks);
  EXPECT_EQ(out, untouched);
  // One byte short of the 610 the reader expects gives WrongLength, before any checksum is looked
  // at.
  EXPECT_EQ(DecodeParFile(std::span(file).first(609), out), ParDecodeStatus::WrongLength);
}

// What reading a file says: accepted with its set, or refused with the reason and the text.
TEST(ParameterFile, ReadingSaysWhatItTookOrWhyNot) {
  // Three files: a valid one, one with both check bytes flipped (so neither matches), and one cut
  // to 609 bytes.
  TempDir dir;
  ImageBytes image = DefaultParameterImage('6');
  const ParFileBytes good = EncodeParFile(image, SeededRandomBytes(3));
  WriteFile(dir.File("good.par"), good.data(), good.size());
  ParFileBytes bad = good;
  bad[590] ^= 1;
  bad[591] ^= 1;
  WriteFile(dir.File("bad.par"), bad.data(), bad.size());
  WriteFile(dir.File("short.par"), good.data(), 609);

  const LoadOutcome ok = ReadParameterFile(dir.File("good.par"));
  EXPECT_TRUE(ok.Accepted());
  EXPECT_EQ(ok.image, image);
  EXPECT_EQ(ok.version, '6');
  EXPECT_EQ(ok.serialNumber, 1234);
  EXPECT_FALSE(ok.oldLayout);
  EXPECT_EQ(ok.message, "");

  using Reason = LoadOutcome::Reason;
  const struct {
    std::string name;
    Reason reason;
    std::string message;
  } kRefused[] = {
      {"bad.par", Reason::WrongChecks, "\nFalsche Kontrollsumme der Parameterdatei"},
      {"short.par", Reason::WrongLength, "\nFalsche Dateilänge (nicht 610)"},
      {"missing.par", Reason::CannotOpen,
       "\nDatei \"" + dir.File("missing.par") +
           "\" kann nicht geöffnet werden:\n No such file or directory"},
  };
  // Each refused read gives its reason and the full message, which begins with a newline. For the
  // missing file, the message quotes the path and appends the system's error text.
  for (const auto& c : kRefused) {
    const LoadOutcome r = ReadParameterFile(dir.File(c.name));
    EXPECT_FALSE(r.Accepted()) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
    EXPECT_EQ(r.message, c.message) << c.name;
  }
}

// An image whose byte 255 is 0 counts as the oldest layout. If bytes 23 and 25 are both 0, the
// version becomes '3', or '4' when byte 18 is nonzero, and the conversion defaults fill in cells
// and model. Otherwise the version stays 0, and the cells and model bytes keep what they held.
TEST(ParameterFile, OldestLayoutIsUpgradedByItsMarkerBytes) {
  const struct {
    int b18, b23, b25;
    int version, cells, model;
  } kCases[] = {{0, 0, 0, '3', 4, 3}, {5, 0, 0, '4', 6, 0}, {0, 7, 0, 0, 7, 0}, {1, 0, 2, 0, 0, 2}};
  for (const auto& c : kCases) {
    ImageBytes image = DefaultParameterImage('5');
    image[255] = 0;
    image[18] = static_cast<uint8_t>(c.b18);
    image[23] = static_cast<uint8_t>(c.b23);
    image[25] = static_cast<uint8_t>(c.b25);
    const LoadOutcome r = DecodeParameterFile(EncodeParFile(image, SeededRandomBytes(1)), "old");
    ASSERT_TRUE(r.Accepted());
    EXPECT_TRUE(r.oldLayout);
    EXPECT_EQ(r.version, c.version);
    EXPECT_EQ(r.image[255], c.version);
    EXPECT_EQ(r.image[23], c.cells);
    EXPECT_EQ(r.image[25], c.model);
  }
}

// A successful write must decode back to the image. A write into a directory that does not exist
// fails.
TEST(ParameterFile, WritingSaysWhyItFailed) {
  TempDir dir;
  const ImageBytes image = DefaultParameterImage('7');
  const SaveOutcome saved = WriteParameterFile(dir.File("a.par"), image, SeededRandomBytes(2));
  EXPECT_TRUE(saved.saved);
  EXPECT_EQ(DecodedParFile(dir.File("a.par")), image);
  const std::string name = dir.File("no/such/dir/x.par");
  const SaveOutcome failed = WriteParameterFile(name, image, SeededRandomBytes(2));
  EXPECT_FALSE(failed.saved);
  // The error field holds the bare system text. The message wraps it with the path, which is
  // followed by a space before the newline.
  EXPECT_EQ(failed.error, "No such file or directory");
  EXPECT_EQ(failed.message,
            "\nDatei kann nicht geöffnet werden: " + name + " \n No such file or directory");
}

// Under '3', each zero byte gets its default: 19 to 109, 21 and 22 to 140, 23 (cells) to 4 and 25
// (model) to 3. Byte 20 keeps its 77, and byte 24 stays 0.
TEST(ParameterFile, ConversionDefaultsFillOnlyEmptyBytes) {
  ImageBytes image{};
  image[20] = 77;
  FillConversionDefaults(image, '3');
  const std::pair<int, int> after4[] = {{19, 109}, {20, 77}, {21, 140}, {22, 140},
                                        {23, 4},   {24, 0},  {25, 3}};
  for (auto [byte, value] : after4) EXPECT_EQ(image[byte], value) << byte;
  ImageBytes charger{};
  charger[18] = 1;
  // Under '4' with byte 18 set, the cells become 6 and the model 0. Versions beyond '4' leave
  // every byte alone.
  FillConversionDefaults(charger, '4');
  EXPECT_EQ(charger[23], 6);
  EXPECT_EQ(charger[25], 0);
  EXPECT_EQ(charger[19], 109);
  const ImageBytes before = charger;
  FillConversionDefaults(charger, '5');  // nothing beyond '4'
  EXPECT_EQ(charger, before);
}

}  // namespace
}  // namespace talvena::testing
