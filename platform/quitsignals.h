#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace hx {

// SIGTERM and SIGINT (a desktop logout, kill, Ctrl+C) end the program the way the user would: the handler
// only writes a byte to a pipe, and the event loop, once it reads it, calls onQuit (which closes the main
// window, so the close query and the close steps run). One instance at a time; the destructor puts the
// previous handlers back.
class TQuitSignals : public QObject {
 public:
  explicit TQuitSignals(std::function<void()> onQuit, QObject* parent = nullptr);
  ~TQuitSignals() override;
  TQuitSignals(const TQuitSignals&) = delete;
  TQuitSignals& operator=(const TQuitSignals&) = delete;

 private:
  void readSignal();

  std::function<void()> onQuit_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace hx
