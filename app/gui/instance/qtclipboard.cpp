/*
 * Passes clipboard reads and writes from the IClipboard interface to Qt's application clipboard,
 * converting between QString and UTF-8 strings.
 */
#include "app/gui/instance/qtclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace hx {

std::string TQtClipboard::ReadText() {
  return QGuiApplication::clipboard()->text().toStdString();
}

void TQtClipboard::WriteText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

bool TQtClipboard::HasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Qt may return null here.
  return data && data->hasText();
}

}  // namespace hx
