#pragma once
// Texts the person reads outside message boxes: the window title, status panel 2, the About
// box's version label, and how talvenactl names a version code.

#include <string>

namespace talvena {

// "TAL-VENA V5 Rev 17  Diagnostik-[name] *"
std::string BuildTitle(int paramVersion, int controllerRevision, int paramsLoaded,
                       const std::string& openDialogFileName, int paramsModified);
// Status-bar panel 2: "U" user " L" level.
std::string AccessPanelText(int user, int level);
// The About box's version label, two lines.
std::string AboutVersionText();
// A version code as talvenactl prints it: "0x37 (V5)"; "0x39 (unknown)" outside '3'..'7'.
std::string VersionText(int code);

}  // namespace talvena
