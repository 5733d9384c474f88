#include "params/DefaultImages.h"

#include <initializer_list>

#include "params/Scaling.h"

namespace talvena {
namespace {

using Image = std::array<uint8_t, kImageSize>;

void Put(Image& image, int start, std::initializer_list<int> values) {
  for (int v : values) image[static_cast<size_t>(start++)] = static_cast<uint8_t>(v);
}

void Put16(Image& image, int at, int value) {
  Put(image, at, {value >> 8, value & 0xFF});
}

int Temp(int degrees, int version) {
  return TemperatureToRaw(degrees, version) & 0xFF;
}

// '7': charger TAL-B*24V/17A (model 2) with 6 cells, voltages per cell of a lithium pack.
// Voltage rows hold values relative to a 12 V block: shown times 24 / 12 / 6.
void Fill7(Image& m) {
  const int v = '7';
  Put(m, 2, {2, 1, 6, 2, 100});
  Put16(m, 7, 1245);  // charge end, 12.45 -> 4.15 V per cell
  Put(m, 9, {120, 128, 129, 99, 90, 108});
  Put(m, 15, {34, 80});  // 17 A charge, 80 A discharge
  Put(m, 17, {Temp(0, v), Temp(45, v), Temp(60, v)});
  Put(m, 20, {1, 60});  // charger mode, current limit
  Put16(m, 22, 480);    // charge time, minutes
  Put16(m, 24, 600);    // idle time, seconds
  Put(m, 26, {5, 30, 4, Temp(40, v), Temp(30, v), 128});
  Put16(m, 32, 1000);  // current calibration factor
  Put(m, 34, {128, 30, 1, 1, 0});
  Put16(m, 39, 200);  // service interval 2000 h
  Put(m, 41, {1, 0, 0});
}

void Fill6(Image& m) {
  const int v = '6';
  Put(m, 2, {108, 2, 100, 34, 80, Temp(0, v), Temp(45, v), Temp(60, v)});
  Put(m, 10, {125, 120, 128, 129, 99, 90});
  Put(m, 16, {5, 30, 1, 60, Temp(40, v), 128, 128});
  Put(m, 23, {6, 2});  // cells, charger model
  Put16(m, 25, 480);
  Put16(m, 27, 600);
  Put(m, 29, {30, 4, 1});
  Put16(m, 32, 200);
  Put(m, 34, {1, 0, 0});
}

// '3'..'5': charger TAL-B 48V/9A (model 3) with 4 cells of 12 V lead-acid blocks; the
// temperatures are the ones a conversion fills in (0, 60, 65, 65 degrees).
void FillOld(Image& m, int version) {
  Put(m, 2, {126, 100, 18, 80, 144, 136, 148, 150, 114, 108, 5, 30, 4, 1, 128, 128, 0});
  Put(m, 19, {Temp(0, version), Temp(60, version), Temp(65, version), Temp(65, version)});
  Put(m, 23, {4, 60, 3});  // cells, current limit, charger model
  Put16(m, 26, 480);
  Put(m, 28, {30, 0});
}

}  // namespace

std::array<uint8_t, kImageSize> DefaultParameterImage(int version) {
  Image image{};
  if (version < '3' || version > '7') return image;
  Put16(image, 0, kDefaultSerialNumber);
  if (version == '7')
    Fill7(image);
  else if (version == '6')
    Fill6(image);
  else
    FillOld(image, version);
  image[kVersionByte] = static_cast<uint8_t>(version);
  ParameterImage block;
  block.bytes = image;
  block.imageVersion = version;
  StoreBlockCheck(block);
  return block.bytes;
}

}  // namespace talvena
