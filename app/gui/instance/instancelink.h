#pragma once

// Messages between running instances of the program: one local socket per instance, in a folder only its
// user can reach. The only message is "reload your plugins"; it carries nothing but the sender's id, and
// anything else that arrives is dropped.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

class QLocalServer;

namespace hx {

class TInstanceLink : public QObject {
  Q_OBJECT
 public:
  // folder holds the instances' sockets; id names this one (the process id by default).
  TInstanceLink(const QString& folder, int64_t id, std::function<void(int64_t sender)> onReload,
                QObject* parent = nullptr);
  ~TInstanceLink() override;

  // Listens; false (and a message on standard error) when the folder is not the user's own or the socket
  // cannot be opened: this instance then only sends.
  bool Start();
  // Sends the reload message to every other instance; never waits for their answer. The count reached.
  int ReloadPluginsBroadcast();
  int64_t id() const { return id_; }

  // The per-user folder: $XDG_RUNTIME_DIR/harlix, else a folder of the user's in the temporary folder.
  static QString DefaultFolder();
  // The sender's id of a message; -1 for anything that is not one.
  static int64_t ParseMessage(const QByteArray& bytes);

 private:
  bool prepareFolder() const;
  bool folderIsPrivate() const;

  QString folder_;
  int64_t id_;
  std::function<void(int64_t)> onReload_;
  QLocalServer* server_ = nullptr;
};

}  // namespace hx
