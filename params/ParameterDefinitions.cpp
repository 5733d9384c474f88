/*
 * Maps a version code to its definition file name and to the rows of the named parameters, which
 * version '7' moves.
 */
#include "params/ParameterDefinitions.h"

#include "core/Texts.h"

namespace talvena {

std::string DefinitionFileName(int version) {
  if (version < '3' || version > '7') return {};
  // The code is printed as two hex digits: '5' (0x35) gives SET-PAR35.SFR.
  return Format("SET-PAR%02X.SFR", static_cast<unsigned>(version));
}

int CellCountRow(int version) {
  return version == '7' ? 3 : 23;
}

int ChargerModelRow(int version) {
  if (version == '7') return 1;
  if (version == '6') return 24;
  return 25;
}

int MapParamRow(int row, int version) {
  if (version != '7') return row;
  switch (row) {
    case 1:
      return 2;
    case 23:
      return 3;
    case 24:
      return 1;
    default:
      return row;
  }
}

}  // namespace talvena
