#pragma once

// The notice shown in the middle of the list page in place of an empty list: the database is empty, or the
// list is. Hidden while the list has lines.

#include <QFrame>
#include <cstdint>

class QLabel;

namespace hx {

class TListNotice : public QFrame {
 public:
  enum State { Hidden, EmptyDatabase, EmptyList };

  // Centred in parent (the list page), which it follows when resized.
  explicit TListNotice(QWidget* parent);

  // What the notice should say for these counts; rebuilt only when the state changes.
  void UpdateSuperhint(int64_t databaseCaches, int listLines);
  State state() const { return state_; }
  // Hides the notice until the next update (the busy page replaces the list meanwhile).
  void Suspend();

  QLabel* Image1;
  QLabel* Label8;  // title
  QLabel* Label7;  // text
  QLabel* Label9;  // explanation

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void centre();
  State state_ = Hidden;
};

}  // namespace hx
