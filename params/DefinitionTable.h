#pragma once
// The table of parameter definitions in use, with the header of its file, and the accessors
// that read and write one parameter's value in a parameter image by its row number.

#include <array>
#include <bitset>

#include "params/ParameterDefinitions.h"
#include "params/ParameterImage.h"

namespace talvena {

struct DefinitionTable {
  DefinitionHeader header;
  std::array<ParameterDefinition, kMaxParameterRows> rows{};
  // Rows of the last load; rows beyond it keep what earlier loads left but are never used.
  int rowCount = 0;
  // Version whose file the table was last loaded from without failure; 0 before that.
  int version = 0;

  bool RowExists(int row) const { return row >= 0 && row < rowCount; }
  const ParameterDefinition& Row(int row) const { return rows[static_cast<size_t>(row)]; }

  // Accessors by row number on `image`. Unadjusted: the stored position. Adjusted
  // (GetParamValue, SetParamValue, ParamAddress): for parameter versions '3'..'5' one byte
  // further on for rows other than 0, except the named rows (18, CellCountRow,
  // ChargerModelRow): they use their stored positions, which the definition files set to
  // bytes 18, 23 and 25, where sets of those versions keep them.
  // A row outside the table, or a position outside the image, reads 0 and writes nothing.
  int GetParamUnadjusted(const ImageBytes& image, int row) const;
  void SetParamUnadjusted(ImageBytes& image, int row, int value) const;
  int GetParamValue(const ImageBytes& image, int paramVersion, int row) const;
  void SetParamValue(ImageBytes& image, int paramVersion, int row, int value) const;
  // The adjusted position of a row; under '7' row 23 stands for row 3. 0 for a row outside.
  int ParamAddress(int paramVersion, int row) const;
  // True when `known` holds every byte of the row at its adjusted position.
  bool Covers(const std::bitset<kImageSize>& known, int paramVersion, int row) const;

 private:
  int AdjustedPosition(int paramVersion, int row) const;
};

}  // namespace talvena
