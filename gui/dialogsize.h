#pragma once

// Window sizes a user chose, kept between runs; and small input helpers the dialogs share.

#include <QString>

class QLineEdit;
class QWidget;

namespace hx {

// The file that keeps the sizes (an INI file of the data folder); empty: sizes are not kept (tests).
QString& DialogSizeFile();

// The window opens at its saved size (kept on the screen), else at least at its size hint, and its size is
// saved whenever it is hidden. key names it in the file (the object name when empty).
void RememberSize(QWidget* window, const QString& key = QString());

// A masked line edit whose mask starts with blanks: a click or the focus puts the cursor on the first blank,
// so what is typed lands in the field instead of past its end.
void CursorToFirstBlank(QLineEdit* edit);

}  // namespace hx
