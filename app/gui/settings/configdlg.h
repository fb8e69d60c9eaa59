#pragma once

// The settings dialog: its pages show the settings that SettingsExecute copies in and takes back on OK. The
// map-profile list acts on disk at once (Cancel does not undo it), as do deletions of download profiles.

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/configrec.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace hx {

class TConfigDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TConfigDlg(QWidget* parent = nullptr);

  // The settings in and out, field by field; lang, ListColor and the advanced list are separate.
  void LoadFrom(const TConfigRec& cfg);
  void StoreTo(TConfigRec& cfg) const;
  void SetAdvancedLines(const std::vector<std::string>& lines);
  std::vector<std::string> AdvancedLines() const;
  // The account name and type of the API page.
  void UpdateGcLive(const TConfigRec& cfg);

  // The language code chosen on the language page; empty = the system's default.
  std::string lang;
  std::array<uint32_t, 9> ListColor = TConfigRec::DefaultListColors();

  // The language list: "System default", then the display names of the catalogue languages ("en" first).
  void FillLanguages();
  // The codes offered (with "en"), as the list shows them after "System default".
  static std::vector<std::string> CatalogueLanguages();
  // The code in an entry "Name (code)"; empty for an entry without "(".
  static std::string LanguageCode(const QString& entry);

  void FillMapProfiles();
  void FillDownloadProfiles();
  void MovePqProfile(int delta);
  // The list's order as pqdown/order.txt.
  void StorePqOrder();
  // Swaps the selected map profile with its neighbour (-1 up, +1 down) and stores the order.
  void MoveMapProfile(int delta);
  void DeleteMapProfile();
  // Opens the colour chooser on an entry of the colour list.
  void EditColor(int index);

  QTabWidget* PageControl1;
  QListWidget* PqDownList;
  QListWidget* MapList;
  QListWidget* LangList;
  QListWidget* ColorList;
  QTableWidget* AdvConfEditor;
  QPushButton* MapAdd;
  QPushButton* MapEdit;
  QPushButton* MapDelete;
  QPushButton* MapUp;
  QPushButton* MapDown;
  QPushButton* PqAdd;
  QPushButton* PqEdit;
  QPushButton* PqDelete;
  QPushButton* PqUp;
  QPushButton* PqDown;
  QLabel* GcUserLabel;
  QLabel* GcTypeLabel;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* settingsPage();
  QWidget* gettingDataPage();
  QWidget* proxyPage();
  QWidget* cachePage();
  QWidget* mapPreviewPage();
  QWidget* mapsPage();
  QWidget* languagePage();
  QWidget* databasePage();
  QWidget* apiPage();
  QWidget* colorsPage();
  QWidget* advancedPage();
  void updateProxyEdits();
  void updateMapButtons();
  void updatePqButtons();
  void paintSwatches();

  QCheckBox* check(const char* name, const char* caption);
  QSpinBox* spin(const char* name, int lo, int hi);
  QLineEdit* edit(const char* name);

  QButtonGroup* proxyMode_;
  QButtonGroup* afterStart_;
  QButtonGroup* dbMode_;
  QButtonGroup* distance_;
  QComboBox* hint_;
  QFontComboBox* font_;
  QComboBox* map1type_;
  QComboBox* map2type_;
  std::vector<QLineEdit*> proxyEdits_;
  QWidget* languagePage_ = nullptr;
};

}  // namespace hx
