#pragma once

#include <QIcon>
#include <QStatusBar>
#include <QString>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QStyle;

namespace hx {

// One panel of the status bar: an icon and, for some panels, a text 20 pixels right of it.
class TStatusPanel : public QWidget {
  Q_OBJECT
 public:
  TStatusPanel(int index, QWidget* parent);
  void setIcon(const QIcon& icon);
  void setText(const QString& text);
  QString text() const { return text_; }
  const QIcon& icon() const { return icon_; }
  int index() const { return index_; }

 Q_SIGNALS:
  void clicked(int index);
  void doubleClicked(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  int index_;
  QIcon icon_;
  QString text_;
};

// The main window's status bar: eight panels (0 script errors, 1 plugin updates, 2 program update, 3 backup
// state, 4 list counts, 5 database counts, 6 data folder, 7 last busy duration). Panel 6 takes the width the
// others leave.
class TStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  static constexpr int kPanels = 8;
  explicit TStatusBar(QWidget* parent = nullptr);

  TStatusPanel* panel(int i) const { return panels_.at(static_cast<size_t>(i)); }
  void setPanelWidth(int i, int width);
  int panelWidth(int i) const;
  // Index of the panel under x (status-bar coordinates); past the last panel the last one.
  int GetStatusPanel(int x) const;

  // Panel states.
  void setScriptError(bool critical);
  // Panels 1 (plugin updates) and 2 (program update) show only while there is such an update.
  void setUpdatePanels(bool plugins, bool program);
  void setDbBackupResult(int result);
  void setDuration(const QString& hhnnss);

 Q_SIGNALS:
  void panelClicked(int index);
  void panelDoubleClicked(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutPanels();
  std::array<TStatusPanel*, kPanels> panels_{};
  std::array<int, kPanels> widths_{};
};

// The offline picture of the offline switch: the network picture crossed out in red (a plain stop sign would
// show as a black square on a checked button).
QIcon OfflineIcon(QStyle* style);
// The picture of the plugin-update panel: a puzzle piece (its double-click opens the plugin manager).
QIcon PuzzleIcon();

// A plugin's installed version and the version offered on the web; either empty when not known.
struct TPluginVersion {
  std::string name, installed, web;
};

// The update notice: its text (empty when nothing is newer) and which of the update panels it lights.
struct TUpdateNotice {
  QString text;
  bool plugins = false;
  bool program = false;
};
// The plugins with a newer web version, by name, then the program when webVersion is newer than ownVersion.
TUpdateNotice GetUpdateText(const std::vector<TPluginVersion>& plugins, const std::string& webVersion,
                            const std::string& ownVersion);

// The list-count text of panel 4: "pos/R+(T-R) (selected)", "x/" when nothing has the focus.
QString ListStatusText(int focusedTopPosition, int topLevel, int total, int selected);

}  // namespace hx
