#pragma once
// Where the terminal looks for its files: exeDir, the directory of the program file (the
// definition files and the external logger lie beside the program), and startDir, the
// working directory at start (the settings file, the log, the handbook folder).

#include <string>

namespace talvena {

// The directory of /proc/self/exe, ending in '/'; "./" when it cannot be read.
std::string ProgramDirectory();
// The working directory, ending in '/'; "./" when it cannot be read.
std::string WorkingDirectory();

}  // namespace talvena
