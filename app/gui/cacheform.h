#pragma once

// The point window: one cache's listing page with its pictures, and the user's note below it. Any number may
// be open; each is a top-level window of its own and frees itself when closed.

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scripting/plugins/pluginunit.h"

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolBar;
class QWidget;

namespace hx {

class TGeo;
class TImageManager;
struct TImageJob;
class TListingView;
class TCachePlugins;
class TFindTextForm;

class TCacheForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TCacheForm(QWidget* parent = nullptr);
  ~TCacheForm() override;

  // Shows the cache with that database key (an empty record when there is none).
  void DrawGeo(int32_t geokey);
  // Shows a copy of the record; the note's modified mark stays.
  void DrawGeoByGeo(const TGeo& geo);
  void UpdateGeo();
  void DrawWait();
  void ImgProgress(TImageManager& sender, int CountFin, int CountMax);
  void ImgFinish(TImageManager& sender, TImageJob& job);

  void SaveNoteActionExecute();
  // A link of the page, resolved against its address.
  void linkClicked(const QUrl& url);

  TGeo& geo() { return *FGeo; }
  TListingView* view() const { return view_; }
  QPlainTextEdit* note() const { return Memo1; }
  TImageManager& imageManager() { return *ImageManager; }

  QAction* Print = nullptr;
  QAction* OpenRTFAction = nullptr;
  QAction* DelList = nullptr;
  QAction* RefreshMap = nullptr;
  QAction* SaveWindowAction = nullptr;
  QAction* SaveNoteAction = nullptr;
  QAction* RefreshImages = nullptr;
  QAction* RefreshTilora = nullptr;
  QAction* RefreshGoogle = nullptr;
  QAction* RefreshMapQuest = nullptr;
  // The plugin tool bar and its plugins ("*.hxc.pas"), loaded when the window is made.
  QToolBar* ActionToolBar2 = nullptr;
  TCachePlugins* plug = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void createActions();
  void createControls();
  void pictureRequested(const std::string& written, QObject* request);
  // Renders again with map generation forced on for this one rendering.
  void renderWithMaps();
  void printPage();
  void findText(bool ask);
  void openLinkedFile(const std::string& path);

  std::unique_ptr<TGeo> FGeo;
  std::unique_ptr<TImageManager> ImageManager;
  TListingView* view_ = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QWidget* Panel2 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* countPanel_ = nullptr;
  QLabel* linkPanel_ = nullptr;
  // The find-text box with its history, made on first use.
  TFindTextForm* FindTextForm = nullptr;
  // Picture requests waiting for the image manager, by the address as the page wrote it.
  std::multimap<std::string, QPointer<QObject>> pending_;
};

// Which point code is shown by which open window (the first window on a code is registered).
std::vector<std::pair<std::string, TCacheForm*>>& CacheFormList();
TCacheForm* FindCacheForm(const std::string& code);

// A new point window on the cache with that key, or on a copy of the record, shown.
TCacheForm* OpenCacheForm(int64_t key);
TCacheForm* OpenCacheForm(const TGeo& geo);
// The window already showing the code comes to the front; else a new one opens on the key.
TCacheForm* ShowCacheForm(int64_t key, const std::string& code);
// At the program's end: every point window goes (their image workers stop) before the database closes.
void CloseCacheForms();

// The point window's plugins: each "*.hxc.pas" becomes a button on the window's plugin tool bar; pressing one
// runs the plugin's PluginWork once on the shown cache, which is then read again and drawn.
class TCachePlugins : public QObject, public TCustomPlugins {
  Q_OBJECT
 public:
  TCachePlugins(TCacheForm& form, QToolBar& bar);
  ~TCachePlugins() override;

  void CallPlugin(TPluginRec& plg) override;
  void CallIntegrate(TPluginRec& plg) override;
  void CallClear() override;

  QAction* actionOf(const TPluginRec& plg) const;

 private:
  TCacheForm& form_;
  QToolBar& bar_;
  std::unordered_map<const TPluginRec*, QPointer<QAction>> actions_;
};

}  // namespace hx
