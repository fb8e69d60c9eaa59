#pragma once

// The window "Geocaching tools": letter and digit tools on texts and the distance and direction between two
// points. Each window frees itself when closed and has its own task-bar button; several may be open at once.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QPlainTextEdit;
class QTabWidget;

namespace hx {

// A coordinate entry for one point of the window: the program hands in its coordinate frame.
class ICoordEntry {
 public:
  virtual ~ICoordEntry() = default;
  virtual QWidget* widget() = 0;
  virtual void setCoord(const std::string& lat, const std::string& lon) = 0;
  virtual std::string lat() const = 0;
  virtual std::string lon() const = 0;
  // Called whenever the entry takes a new position (its "Set").
  std::function<void()> onSet;
};
using CoordEntryFactory = std::function<std::unique_ptr<ICoordEntry>(const QString& title)>;

class TGCToolForm : public QWidget {
  Q_OBJECT
 public:
  // Without a factory the points are two plain edits with a "Set" button.
  explicit TGCToolForm(const CoordEntryFactory& factory = {});
  ~TGCToolForm() override;

  // Puts the position into both points and recomputes distance and azimuth.
  void SetCoord(const std::string& lat, const std::string& lon);
  // Recomputes distance and azimuth from the two points.
  void UpdateDistance();

  QTabWidget* Pages;
  QPlainTextEdit* Memo2;  // string input
  QPlainTextEdit* Memo1;  // string output
  QPlainTextEdit* Memo3;  // number input
  QPlainTextEdit* Memo4;  // number output
  QLabel* DistanceLabel;
  QLabel* AzimuthLabel;
  std::unique_ptr<ICoordEntry> CoordFrame1, CoordFrame2;

  // Presses the page's button of that caption ("ROT13", "Digit sum", ...).
  void press(const QString& caption);

 private:
  void add(QPlainTextEdit* output, const std::string& text);
};

}  // namespace hx
