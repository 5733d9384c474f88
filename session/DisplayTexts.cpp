/*
 * Builds the window title, the access panel text, the About label and a version code's text from
 * plain numbers and names, keeping no state of its own.
 */
#include "session/DisplayTexts.h"

#include "core/TerminalState.h"
#include "core/Texts.h"

namespace talvena {

std::string BuildTitle(int paramVersion, int controllerRevision, int paramsLoaded,
                       const std::string& openDialogFileName, int paramsModified) {
  // Version codes are characters and the shown number is the code minus 50, so '7' (55) shows V5
  // and anything below '3' shows V0.
  const int n = paramVersion >= '3' ? paramVersion - 50 : 0;
  std::string title = "TAL-VENA V" + std::to_string(n);
  if (controllerRevision > 0) title += " Rev " + std::to_string(controllerRevision) + " ";
  title += " Diagnostik";
  title += paramsLoaded == 1 ? "-[" + openDialogFileName + "]" : "-[Untitled]";
  if (paramsModified != 0) title += " *";
  return title;
}

std::string AccessPanelText(int user, int level) {
  return "U" + std::to_string(user) + " L" + std::to_string(level);
}

std::string AboutVersionText() {
  return Format("%s => %s: \nv%4.2f..%4.2f", "v3.12", "TAL-VENA", 0.51, 0.55);
}

std::string VersionText(int code) {
  if (code >= '3' && code <= '7') return Format("0x%02x (V%d)", code, VersionNumber(code));
  return Format("0x%02x (unknown)", code);
}

}  // namespace talvena
