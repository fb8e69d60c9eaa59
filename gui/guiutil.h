#pragma once

#include <QString>
#include <string>

#include "core/util/i18n.h"

namespace hx {

// The GUI's edge between the stored form (UTF-8 std::string) and QString.
inline QString qs(const std::string& s) {
  return QString::fromStdString(s);
}
inline std::string ss(const QString& s) {
  return s.toStdString();
}
// A translated user text.
inline QString tr_(const char* msgid) {
  return QString::fromUtf8(_(msgid));
}
// A translated text with its one "%s" filled in; a catalogue that lost the "%s" cannot make it fail.
inline QString trArg(const char* msgid, const QString& arg) {
  QString t = tr_(msgid);
  return t.replace(QStringLiteral("%s"), arg);
}

}  // namespace hx
