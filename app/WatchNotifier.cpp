#include "app/WatchNotifier.h"

#include <QSocketNotifier>

namespace talvena {

WatchNotifier::WatchNotifier(QObject* parent, std::function<void()> look)
    : QObject(parent), look_(std::move(look)) {
  timer_.setInterval(kLookIntervalMs);
  connect(&timer_, &QTimer::timeout, this, [this] { look_(); });
}

WatchNotifier::~WatchNotifier() = default;

void WatchNotifier::Arm(int descriptor, bool everySecond) {
  Disarm();
  if (descriptor >= 0) {
    notifier_ = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { look_(); });
  }
  if (descriptor < 0 || everySecond) timer_.start();
}

void WatchNotifier::Disarm() {
  timer_.stop();
  if (notifier_ == nullptr) return;
  // Possibly called from its own signal: it goes once the event loop has it back.
  notifier_->setEnabled(false);
  notifier_->deleteLater();
  notifier_ = nullptr;
}

}  // namespace talvena
