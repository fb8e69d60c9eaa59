#pragma once

// Window sizes a user chose, kept between runs; and small input helpers the dialogs share.

#include <QPoint>
#include <QRect>
#include <QString>

class QLineEdit;
class QWidget;

namespace hx {

// The file that keeps the sizes (an INI file of the data folder); empty: sizes are not kept (tests).
QString& DialogSizeFile();

// The window opens at its saved size (kept on the screen), else at least at its size hint, and its size is
// saved whenever it is hidden. key names it in the file (the object name when empty).
void RememberSize(QWidget* window, const QString& key = QString());

// The top-left corner that puts the frame wholly inside the area where it fits; a frame larger than the area
// gets the area's top-left edge, so that its title bar stays reachable.
QPoint KeepInside(const QRect& frame, const QRect& area);

// Puts a top-level window wholly inside the available area of the screen nearest to its place: made smaller
// when it is larger, then moved. A window without a place of its own (none restored, none given) is centred
// over the active window, else on the screen. Before its first show the window manager's frame is not known
// yet: a usual title bar and border stand in for it.
void PlaceOnScreen(QWidget* window);
// Centres a window over another one (its frame over the other's), inside the screen's available area.
void CentreOver(QWidget* window, const QWidget* over);
// PlaceOnScreen each time the window is shown from hidden: for windows that open at a saved size or place,
// or at a size of their own that a small screen may not hold.
void KeepOnScreen(QWidget* window);

// Widens a small dialog so that the window manager shows its whole title beside the title-bar buttons.
void FitTitle(QWidget& dialog);

// A masked line edit whose mask starts with blanks: a click or the focus puts the cursor on the first blank,
// so what is typed lands in the field instead of past its end.
void CursorToFirstBlank(QLineEdit* edit);

}  // namespace hx
