#pragma once
// The service PIN: the one rule that turns a PIN into an access level and a user number,
// for the About box and for talvenactl's --pin.

#include <string>

#include "params/ParameterDefinitions.h"

namespace talvena {

struct Terminal;

constexpr const char* kMasterPin = "rovek";
constexpr int kMasterLevel = 5;
constexpr int kMasterUser = 100;

struct AccessGrant {
  int level = 0;
  int user = 0;
};
// Exact text comparison, in order: master PIN, entry 1, entry 2; nothing matched gives 0/0.
AccessGrant EvaluatePin(const std::string& pin, const DefinitionHeader& header);

// The PIN of the About box, however the box was closed: sets AccessLevel and userNumber
// (an empty or wrong PIN logs out) and shows them in status panel 2.
AccessGrant EvaluateAboutPin(Terminal& t, const std::string& pin);

// The same rule for a PIN given without the box; true when it grants `level` or more.
bool UnlockForLevel(Terminal& t, const std::string& pin, int level);

}  // namespace talvena
