/*
 * Builds the Terminal's parts in declaration order, each taking references to parts built before
 * it.
 */
#include "app/Terminal.h"

namespace talvena {

Terminal::Terminal(UserInterface& ui, CapacityBars* capacity)
    : ui(ui),
      port(),
      link(port, state, ui),
      log(state, ui),
      params(state, ui),
      diag(state, params, ui, &log, capacity),
      files(params, state, ui, log,
            [this] {
              diag.RefreshStatus();
              // this-> reaches the member; plain ui names the constructor parameter, which the
              // lambda does not capture.
              this->ui.RepaintDiagnostics();
            }),
      ops(link, port, state, params, files, log, diag, statusReport, ui),
      poll(link, port, state, params, ops, diag, ui) {
  diag.commErrors = &link.commErrors;
}

}  // namespace talvena
