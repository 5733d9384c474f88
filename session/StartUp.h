#pragma once
// The start-up steps that the main window takes and talvenactl takes with it: the
// directories, the message file, the definitions of version '7' and the parameter file
// named on the command line. A step that fails closes the main window, as start-up must.

#include <string>

#include "params/ParameterFiles.h"

namespace talvena {

struct Terminal;

// exeDir (the program's own directory, or `exeDir` when given) and startDir.
void SetDirectories(Terminal& t, const std::string& exeDir = {});

// ERRORS.MSG from the working directory into errorMessages. A file that cannot be read is
// passed over; one with another line count than 47 shows "\nFinde keine Datei..." and closes
// the main window. False when it closed.
bool LoadMessageFile(Terminal& t, const std::string& path = "ERRORS.MSG");

// paramVersion '7' and its definitions; a failure closes the main window. False then.
bool LoadStartDefinitions(Terminal& t);

// The parameter file of the command line: a refused file shows lastLoadError and closes the
// main window; an accepted one is shown on the Parameters page.
LoadOutcome OpenStartFile(Terminal& t, const std::string& path);

}  // namespace talvena
