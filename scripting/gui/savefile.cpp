#include "scripting/gui/savefile.h"

#include <QCloseEvent>
#include <QSaveFile>
#include <exception>

#include "core/base/messages.h"

namespace hx::scriptgui {

bool SaveFileReplacing(const std::string& path, const std::string& bytes, std::string& error) {
  error.clear();
  QSaveFile file(QString::fromStdString(path));
  // Never fall back to writing the target in place: that is the write that can lose it.
  file.setDirectWriteFallback(false);
  // Unbuffered, so that a short write shows at once and never reaches the rename.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    error = "Cannot create file \"" + path + "\": " + file.errorString().toStdString();
    return false;
  }
  if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    error = "Cannot write file \"" + path + "\": " + file.errorString().toStdString();
    file.cancelWriting();
    return false;
  }
  if (!file.commit()) {
    error = "Cannot write file \"" + path + "\": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

void CloseAfterAskingToSave(QCloseEvent& event, const std::function<bool()>& askSave) {
  bool close = true;
  try {
    close = askSave();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
    close = false;
  }
  if (close)
    event.accept();
  else
    event.ignore();
}

}  // namespace hx::scriptgui
