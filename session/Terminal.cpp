/*
 * Builds the Terminal's subsystems and keeps the voltage multiplicators, the status captions and
 * the status report in step with the image and the controller mirror.
 */
#include "session/Terminal.h"

#include "diag/StatusReport.h"

namespace talvena {

Terminal::Terminal(UserInterface& ui, CapacityBars* capacity)
    : ui(ui),
      frameActivity(ui),
      link(port, state, frameActivity),
      log(state, ui),
      grid(definitions, image, imageScale, state),
      diag(state, ui, &log, capacity),
      trends(*this),
      progress(ui),
      ops(link, progress),
      history(*this),
      parameters(*this),
      files(*this),
      controller(*this),
      polling(*this),
      poll(link, port, state, definitions, ops, mirror, polling) {}

void Terminal::RecalcVoltageMultiplicator() {
  const int version = state.paramVersion;
  imageScale = talvena::RecalcVoltageMultiplicator(definitions, image.bytes, version);
  // The live display takes the mirror's bytes only when ScaleBytesKnown says they were read;
  // otherwise it shares the image's scale.
  diag.scale = ScaleBytesKnown(definitions, mirror.known, version)
                   ? talvena::RecalcVoltageMultiplicator(definitions, mirror.bytes, version)
                   : imageScale;
}

void Terminal::RefreshStatus() {
  const int version = state.paramVersion;
  const bool known = definitions.Covers(mirror.known, version, kNameVariantRow);
  // The mode value comes from the mirror once it covers kNameVariantRow, else from the image.
  const ImageBytes& source = known ? mirror.bytes : image.bytes;
  diag.RefreshStatus(definitions.GetParamValue(source, version, kNameVariantRow));
  ui.RepaintDiagnostics();
}

void Terminal::BuildStatusReport() {
  statusReport = talvena::BuildStatusReport(image, state.chargerMode, state.controllerRevision);
  ui.RepaintStatusReport();
}

bool Terminal::ControllerConfirmed() const {
  const int v = state.paramVersion;
  // All four must hold: the controller answered, and the last version answer, the handled version
  // and the loaded definitions each equal paramVersion.
  return poll.controllerPresent == 1 && poll.lastVersionAnswer == v && poll.handledVersion == v &&
         definitions.version == v;
}

}  // namespace talvena
