#pragma once
// The small values that the main window owns and that almost every subsystem reads.
// The larger pieces of state (port, frames, parameter image and definitions, live display)
// live in the objects of their subsystems; the main window owns those too.

#include <string>

namespace talvena {

struct TerminalState {
  // Controller software version code whose definitions are loaded: '3'..'7', shown as V1..V5.
  int paramVersion = '7';
  // The controller's firmware revision; 0 until the controller answered the revision request.
  int controllerRevision = 0;
  // Service access, set only by the PIN of the About box.
  int AccessLevel = 0;
  int userNumber = 0;
  // 1 when the controller drives a charger (lamp captions and some event texts depend on it).
  int chargerMode = 0;
  // Directory of the program file and working directory at start, both ending in '/'.
  std::string exeDir;
  std::string startDir;
  // File names held by the Open and Save dialogs: the title shows the first, printing and
  // the next Save use the second. A read from the controller sets both to "Untitled".
  std::string openDialogFileName;
  std::string saveDialogFileName;
};

// Version code as the person sees it: '7' is V5.
inline int VersionNumber(int versionCode) {
  return versionCode - 50;
}

}  // namespace talvena
