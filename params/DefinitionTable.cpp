#include "params/DefinitionTable.h"

namespace talvena {
namespace {

bool OldLayoutVersion(int version) {
  return version >= '3' && version <= '5';
}

int ReadAt(const ImageBytes& image, int position, int width) {
  if (position < 0 || position + width > kImageSize) return 0;
  if (width == 2) return image[position] * 256 + image[position + 1];
  return image[position];
}

void WriteAt(ImageBytes& image, int position, int width, int value) {
  if (position < 0 || position + width > kImageSize) return;
  if (width == 2) {
    image[position] = static_cast<uint8_t>((value >> 8) & 0xFF);
    image[position + 1] = static_cast<uint8_t>(value & 0xFF);
  } else {
    image[position] = static_cast<uint8_t>(value & 0xFF);
  }
}

}  // namespace

// Sets of versions '3'..'5' lie one byte further on than their stored positions, except for
// row 0 and the named rows. Older sets and their files keep the cell count at byte 23, the
// charger model at byte 25 and the mode (the name variant row) at byte 18; the shift cannot
// reach those bytes from cumulative positions, so the named rows use their stored positions,
// which the definition files set to exactly these bytes. The grid, the multiplicator, the
// combo box and the polling set-up thus all meet the same bytes.
int DefinitionTable::AdjustedPosition(int paramVersion, int row) const {
  const int position = Row(row).position;
  if (!OldLayoutVersion(paramVersion) || row == 0) return position;
  if (row == kNameVariantRow || row == CellCountRow(paramVersion) ||
      row == ChargerModelRow(paramVersion))
    return position;
  return position + 1;
}

int DefinitionTable::GetParamUnadjusted(const ImageBytes& image, int row) const {
  if (!RowExists(row)) return 0;
  return ReadAt(image, Row(row).position, Row(row).width);
}

void DefinitionTable::SetParamUnadjusted(ImageBytes& image, int row, int value) const {
  if (!RowExists(row)) return;
  WriteAt(image, Row(row).position, Row(row).width, value);
}

int DefinitionTable::GetParamValue(const ImageBytes& image, int paramVersion, int row) const {
  if (!RowExists(row)) return 0;
  return ReadAt(image, AdjustedPosition(paramVersion, row), Row(row).width);
}

void DefinitionTable::SetParamValue(ImageBytes& image, int paramVersion, int row, int value) const {
  if (!RowExists(row)) return;
  WriteAt(image, AdjustedPosition(paramVersion, row), Row(row).width, value);
}

int DefinitionTable::ParamAddress(int paramVersion, int row) const {
  if (paramVersion == '7' && row == 23) row = 3;
  if (!RowExists(row)) return 0;
  return AdjustedPosition(paramVersion, row);
}

bool DefinitionTable::Covers(const std::bitset<kImageSize>& known, int paramVersion,
                             int row) const {
  if (!RowExists(row)) return false;
  const int at = AdjustedPosition(paramVersion, row);
  for (int i = 0; i < Row(row).width; ++i)
    if (at + i < 0 || at + i >= kImageSize || !known[static_cast<size_t>(at + i)]) return false;
  return true;
}

}  // namespace talvena
