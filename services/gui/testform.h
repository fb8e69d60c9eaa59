#pragma once

// The developer test window: one button per experiment, results into two text areas. Reached only from the
// About box. Its files live in the data folder's devtest folder; the buttons that talk to the API are enabled
// only while harlixboot.ini points the API at a loopback address (a local stand-in of the service). The
// picture and the geocoder the "test" and "GenCountry" buttons ask are addresses of harlixboot.ini too
// ([devtest] PictureUrl, [google] GeocodeUrl with the key GoogleKey of [keys]).

#include <QDialog>
#include <QMap>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/db/sqlitewrap.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace hx {

// The program's integer division error: what the "Exception" experiment raises in place of a real division
// by zero, which C++ leaves undefined.
class EDivByZero : public std::runtime_error {
 public:
  EDivByZero() : std::runtime_error("Division by zero") {}
};

// a div b; b = 0 raises EDivByZero.
int CheckedDiv(int a, int b);

// The data folder's devtest folder (created); raises std::runtime_error when it cannot be made.
std::string DevTestDir();

// True when the address names a loopback host (127.0.0.0/8, ::1, localhost).
bool IsLoopbackUrl(const std::string& url);

class TTestForm : public QDialog {
 public:
  explicit TTestForm(QWidget* parent = nullptr);
  ~TTestForm() override;

  // The button of a caption ("Compress", "API dict"); null when the window has none.
  QPushButton* button(const QString& caption) const;

  QLabel* Label1;
  QPlainTextEdit* Memo1;
  QPlainTextEdit* Memo2;
  QProgressBar* BusyFrame;
  int counter = 0;

 private:
  void addButton(const QString& caption, std::function<void()> fn, bool api = false);
  void memo1(const std::string& line);
  void memo2(const std::string& line);

  void CompressClick();
  void DBdebugClick();
  void ShapeGenClick();
  void VisGenClick();
  void note2wptClick();
  void FtsBuildClick();
  void FtsClick();
  void Button4Click();
  void imgClick();
  void Button15Click();
  void num2idClick();
  void Button3Click();
  void Button21Click();
  void Button22Click();
  void Button26Click();
  void Button27Click();
  void Button28Click();
  void Button29Click();
  void ApiDictClick();
  void testClick();
  void GenCountryClick();
  void MapGenClick();
  void FastMMClick();

  QMap<QString, QPushButton*> buttons_;
  bool hooked_ = false;
  THookQuery previousHook_;
};

}  // namespace hx
