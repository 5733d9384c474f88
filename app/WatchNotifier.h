#pragma once
// Wakes a watcher of the serial layer (the port list, the wait for a port to come back) from
// Qt's event loop: a socket notifier on its descriptor, and a one-second timer where it has
// no descriptor or wants a look now and then regardless.

#include <QObject>
#include <QTimer>
#include <functional>

class QSocketNotifier;

namespace talvena {

class WatchNotifier : public QObject {
 public:
  static constexpr int kLookIntervalMs = 1000;

  // `look` takes the watcher's pending events; it must drain the descriptor, or the
  // notifier would fire again at once.
  WatchNotifier(QObject* parent, std::function<void()> look);
  ~WatchNotifier() override;

  // Calls `look` when `descriptor` (-1: none) is readable, and once a second when there is
  // no descriptor or `everySecond` asks for it. Arming again replaces the earlier arming;
  // safe from inside `look`.
  void Arm(int descriptor, bool everySecond);
  void Disarm();
  bool Armed() const { return notifier_ != nullptr || timer_.isActive(); }

 private:
  std::function<void()> look_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer timer_;
};

}  // namespace talvena
