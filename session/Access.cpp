/*
 * Applies the single PIN rule of EvaluatePin and stores the granted level and user number in the
 * terminal state; the About-box variant also shows them in status panel 2.
 */
#include "session/Access.h"

#include "session/DisplayTexts.h"
#include "session/Terminal.h"

namespace talvena {

AccessGrant EvaluatePin(const std::string& pin, const DefinitionHeader& header) {
  if (pin == kMasterPin) return {kMasterLevel, kMasterUser};
  // Header PINs are compared as their decimal text: a Pin1 of 1234 matches "1234" but not "01234".
  if (pin == std::to_string(header.Pin1())) return {header.Pin1Level(), header.Pin1User()};
  if (pin == std::to_string(header.Pin2())) return {header.Pin2Level(), header.Pin2User()};
  return {0, 0};
}

AccessGrant EvaluateAboutPin(Terminal& t, const std::string& pin) {
  const AccessGrant grant = EvaluatePin(pin, t.definitions.header);
  t.state.AccessLevel = grant.level;
  t.state.userNumber = grant.user;
  t.ui.SetStatusPanel(2, AccessPanelText(t.state.userNumber, t.state.AccessLevel));
  return grant;
}

bool UnlockForLevel(Terminal& t, const std::string& pin, int level) {
  const AccessGrant grant = EvaluatePin(pin, t.definitions.header);
  t.state.AccessLevel = grant.level;
  t.state.userNumber = grant.user;
  return grant.level >= level;
}

}  // namespace talvena
