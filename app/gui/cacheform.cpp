#include "app/gui/cacheform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "app/gui/busyservice.h"
#include "app/gui/cacheformview.h"
#include "app/gui/plugins.h"
#include "app/gui/points/searchforms.h"
#include "app/gui/smallforms.h"
#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/listingservices.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/env/process.h"
#include "core/env/userio.h"
#include "core/geo/geo.h"
#include "core/util/codes.h"
#include "core/util/textutil.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "model/geocolview.h"
#include "presentation/imagecache.h"
#include "presentation/listingview.h"
#include "scripting/host/geoscript.h"
#include "scripting/plugins/pluginrun.h"

namespace fs = std::filesystem;

// Resources of a static library register only when asked for by name, outside any namespace.
static void InitCacheFormIcons() {
  Q_INIT_RESOURCE(icons);
}

namespace hx {

namespace {

// Local pictures larger than this are not read (a listing may name any file).
constexpr std::uintmax_t kMaxLocalPicture = 32u * 1024 * 1024;

// The picture's type from its first bytes; the view decodes by content anyway.
QByteArray pictureMime(const std::string& data) {
  auto starts = [&](std::string_view head) { return data.compare(0, head.size(), head) == 0; };
  if (starts("\xFF\xD8"))
    return "image/jpeg";
  if (starts("\x89PNG"))
    return "image/png";
  if (starts("GIF8"))
    return "image/gif";
  if (starts("BM"))
    return "image/bmp";
  if (starts("RIFF") && data.size() >= 12 && data.compare(8, 4, "WEBP") == 0)
    return "image/webp";
  return "application/octet-stream";
}

void replyData(QObject* request, const std::string& data) {
  TListingView::answerPicture(request, pictureMime(data), data);
}

// The whole file when it is a regular file of a picture's size.
bool readLocalPicture(const std::string& path, std::string& data) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kMaxLocalPicture || ec)
    return false;
  std::ifstream in(path, std::ios::binary);
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

const char* const kWaitPage =
    "<html><head>\r\n<title>Wait...</title>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n</head><body>\r\n"
    "<font face=\"Arial\" size=\"+2\" color=\"blue\"><b>Wait...</b></font>\r\n</body></html>";

// The list image of a cache type letter; -1 for a letter without one.
int TypeImage(const std::string& typeId) {
  static constexpr struct {
    char letter;
    int image;
  } kImages[] = {{'A', 26}, {'B', 38}, {'C', 29}, {'E', 13}, {'G', 17}, {'H', 14},
                 {'I', 18}, {'L', 28}, {'M', 11}, {'P', 25}, {'Q', 40}, {'T', 10},
                 {'U', 12}, {'V', 16}, {'W', 15}, {'X', 39}, {'Y', 31}, {'Z', 27}};
  if (typeId.size() != 1)
    return -1;
  for (const auto& i : kImages)
    if (i.letter == typeId[0])
      return i.image;
  return -1;
}

// A failure of the window's own commands (a database gone or refusing a write) is shown; it must not leave
// through the event loop, which would end the program with the user's unsaved note.
void guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines)
    out.append(l).append("\n");
  return out;
}

}  // namespace

std::vector<std::pair<std::string, TCacheForm*>>& CacheFormList() {
  static std::vector<std::pair<std::string, TCacheForm*>> list;
  return list;
}

TCacheForm* FindCacheForm(const std::string& code) {
  for (auto& [c, form] : CacheFormList())
    if (c == code)
      return form;
  return nullptr;
}

TCacheForm* OpenCacheForm(int64_t key) {
  auto* form = new TCacheForm();
  form->DrawGeo(static_cast<int32_t>(key));
  form->show();
  return form;
}

TCacheForm* OpenCacheForm(const TGeo& geo) {
  auto* form = new TCacheForm();
  form->DrawGeoByGeo(geo);
  form->show();
  return form;
}

TCacheForm* ShowCacheForm(int64_t key, const std::string& code) {
  if (TCacheForm* form = FindCacheForm(code)) {
    form->show();
    form->raise();
    form->activateWindow();
    return form;
  }
  return OpenCacheForm(key);
}

void CloseCacheForms() {
  // The windows first: a window's own dialogs are top-level widgets too, and go with it.
  QList<QPointer<TCacheForm>> forms;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<TCacheForm*>(w))
      forms << form;
  for (const QPointer<TCacheForm>& form : forms)
    delete form.data();
}

TCacheForm::TCacheForm(QWidget* parent) : QMainWindow(parent), FGeo(std::make_unique<TGeo>()) {
  InitCacheFormIcons();
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::Window);
  createActions();
  createControls();
  const TConfigRec& cfg = ConfigRec();
  resize(cfg.listwidth, cfg.listheight);
  // The saved size may not fit this screen, and a window manager may place it partly outside.
  KeepOnScreen(this);
  // A splitter places its parts by its own sizes, not by theirs; the view takes what the note leaves.
  if (auto* splitter = qobject_cast<QSplitter*>(centralWidget()))
    splitter->setSizes({std::max(1, cfg.listheight - cfg.listsplit), std::max(1, cfg.listsplit)});

  ImageManager = std::make_unique<TImageManager>([this](std::function<void()> fn) {
    // From a worker thread: never waits for this window.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
  });
  ImageManager->OnImageProgress = [this](TImageManager& s, int fin, int max) { ImgProgress(s, fin, max); };
  ImageManager->OnImageFinish = [this](TImageManager& s, TImageJob& job) { ImgFinish(s, job); };

  std::vector<std::string> maps;
  try {
    ListingServices().GetMapFiles(maps);
  } catch (const ServiceMissing&) {
    // Map profiles come with the map generator; until then the lists stay empty.
  }
  for (const std::string& m : maps) {
    ComboBox1->addItem(qs(m));
    ComboBox2->addItem(qs(m));
  }
  ComboBox1->setCurrentIndex(ComboBox1->findText(qs(cfg.map1type)));
  ComboBox2->setCurrentIndex(ComboBox2->findText(qs(cfg.map2type)));
  connect(ComboBox1, &QComboBox::activated, this, [this](int) {
    ImageManager->SetMapForce1(ss(ComboBox1->currentText()));
    guarded([this] { renderWithMaps(); });
  });
  connect(ComboBox2, &QComboBox::activated, this, [this](int) {
    ImageManager->SetMapForce2(ss(ComboBox2->currentText()));
    guarded([this] { renderWithMaps(); });
  });

  plug = new TCachePlugins(*this, *ActionToolBar2);
  try {
    plug->Load("hxc.pas");
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }

  QFont font(qs(cfg.listfont));
  font.setPointSize(cfg.listfontsize > 0 ? cfg.listfontsize : 9);
  view_->setFont(font);
}

TCacheForm::~TCacheForm() {
  auto& list = CacheFormList();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->second == this) {
      list.erase(it);
      break;
    }
  // The workers stop before the view they deliver to goes.
  ImageManager.reset();
}

void TCacheForm::createActions() {
  auto make = [this](const char* caption, const char* hint, const QKeySequence& key = {}) {
    auto* a = new QAction(tr_(caption), this);
    if (hint)
      a->setToolTip(tr_(hint));
    if (!key.isEmpty()) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(a);
    return a;
  };
  Print = make("Print", "Print", QKeySequence(Qt::CTRL | Qt::Key_P));
  OpenRTFAction = make("Open RTF", "Open associated RTF attachment");
  DelList = make("Delete Listing", "Delete Listing");
  RefreshMap = make("Refresh Maps", nullptr);
  SaveWindowAction = make("Save Window", "Save window size");
  SaveNoteAction = make("Save Note", "Write edited note to database", QKeySequence(Qt::CTRL | Qt::Key_S));
  RefreshImages = make("Refresh Images", "Refresh Images");
  RefreshTilora = make("Get Tilora Maps", "Get Tilora Maps");
  RefreshGoogle = make("Get Google Maps", "Get Google Maps");
  RefreshMapQuest = make("Get MapQuest Maps", "Get MapQuest Maps");

  connect(Print, &QAction::triggered, this, [this] { guarded([this] { printPage(); }); });
  connect(OpenRTFAction, &QAction::triggered, this, [this] {
    guarded([this] {
      FGeo->OpenRTFAttachment();
      UpdateGeo();
    });
  });
  connect(DelList, &QAction::triggered, this, [this] {
    if (MessBox(_("Really want to delete listing?"), "Harlix", MB_YESNO | MB_ICONQUESTION) != mrYes)
      return;
    guarded([this] {
      FGeo->PurgeListing("offline\\");
      FGeo->LoadByKey(FGeo->Key());
      UpdateGeo();
    });
  });
  for (QAction* a : {RefreshMap, RefreshTilora, RefreshGoogle, RefreshMapQuest})
    connect(a, &QAction::triggered, this, [this] { guarded([this] { renderWithMaps(); }); });
  connect(SaveWindowAction, &QAction::triggered, this, [this] {
    ConfigRec().listwidth = width();
    ConfigRec().listheight = height();
    ConfigRec().listsplit = Panel2->height();
    guarded([] { MainWindow().saveini(); });
  });
  // A note that could not be stored stays marked as edited.
  connect(SaveNoteAction, &QAction::triggered, this,
          [this] { guarded([this] { SaveNoteActionExecute(); }); });
  connect(RefreshImages, &QAction::triggered, this, [this] {
    guarded([this] {
      FGeo->PurgeCache("");
      UpdateGeo();
    });
  });
}

void TCacheForm::createControls() {
  auto* bar = addToolBar(tr_("Main"));
  bar->setMovable(false);
  bar->addAction(Print);
  bar->addAction(OpenRTFAction);
  bar->addSeparator();
  bar->addAction(DelList);
  bar->addAction(RefreshMap);
  bar->addSeparator();
  bar->addAction(SaveWindowAction);
  bar->addWidget(new QLabel(tr_("Map 1:")));
  ComboBox1 = new QComboBox;
  bar->addWidget(ComboBox1);
  bar->addWidget(new QLabel(tr_("Map 2:")));
  ComboBox2 = new QComboBox;
  bar->addWidget(ComboBox2);
  // A row of its own: beside the map lists the plugins would be pushed into the bar's overflow menu.
  addToolBarBreak();
  ActionToolBar2 = addToolBar(tr_("Plugin:"));
  ActionToolBar2->setObjectName(QStringLiteral("ActionToolBar2"));
  ActionToolBar2->setMovable(false);
  ActionToolBar2->addWidget(new QLabel(tr_("Plugin:")));

  auto* splitter = new QSplitter(Qt::Vertical);
  view_ = new TListingView(splitter);
  view_->onPicture = [this](const std::string& written, QObject* request) {
    pictureRequested(written, request);
  };
  view_->onLink = [this](const QUrl& url) { guarded([&] { linkClicked(url); }); };
  view_->onLinkHovered = [this](const QString& url) {
    if (linkPanel_)
      linkPanel_->setText(url);
  };
  Panel2 = new QWidget(splitter);
  Panel2->setMinimumHeight(44);
  auto* noteLayout = new QHBoxLayout(Panel2);
  noteLayout->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit;
  QFont mono(QStringLiteral("Courier New"));
  mono.setStyleHint(QFont::Monospace);
  Memo1->setFont(mono);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  noteLayout->addWidget(Memo1, 1);
  auto* save = new QPushButton(tr_("Save Note"));
  connect(save, &QPushButton::clicked, SaveNoteAction, &QAction::trigger);
  noteLayout->addWidget(save);
  splitter->setStretchFactor(0, 1);
  setCentralWidget(splitter);

  ProgressBar1 = new QProgressBar;
  ProgressBar1->setFixedWidth(80);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  countPanel_ = new QLabel(QStringLiteral("0/0"));
  countPanel_->setFixedWidth(60);
  countPanel_->setAlignment(Qt::AlignCenter);
  linkPanel_ = new QLabel;
  linkPanel_->setTextFormat(Qt::PlainText);  // the address of a link in the listing, never markup
  statusBar()->addWidget(ProgressBar1);
  statusBar()->addWidget(countPanel_);
  statusBar()->addWidget(linkPanel_, 1);

  auto shortcut = [this](const QKeySequence& key, auto fn) {
    auto* s = new QShortcut(key, this);
    s->setContext(Qt::WindowShortcut);
    connect(s, &QShortcut::activated, this, fn);
  };
  shortcut(QKeySequence(Qt::Key_Escape), [this] { close(); });
  auto copy = [this] { view_->copySelection(); };
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_C), copy);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert), copy);
  shortcut(QKeySequence(Qt::CTRL | Qt::Key_F), [this] { findText(true); });
  // F3 searches again whatever modifiers are held with it.
  const Qt::KeyboardModifier modifiers[] = {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                                            Qt::MetaModifier};
  for (unsigned held = 0; held < 1u << std::size(modifiers); ++held) {
    Qt::KeyboardModifiers with;
    for (size_t i = 0; i < std::size(modifiers); ++i)
      if (held & (1u << i))
        with |= modifiers[i];
    shortcut(QKeySequence(QKeyCombination(with, Qt::Key_F3)), [this] { findText(false); });
  }
  view_->setFocus();
}

void TCacheForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  view_->setFocus();
}

void TCacheForm::DrawGeo(int32_t geokey) {
  Busy().BusyClear();
  Busy().BusyCaption(_("Draw cache information"));
  BusyScope busy;
  FGeo->LoadByKey(static_cast<int64_t>(geokey));
  setWindowTitle(qs(FGeo->Name()));
  Memo1->document()->setModified(false);
  UpdateGeo();
}

void TCacheForm::DrawGeoByGeo(const TGeo& geo) {
  Busy().BusyClear();
  Busy().BusyCaption(_("Draw cache information"));
  BusyScope busy;
  FGeo->assign(geo);
  setWindowTitle(qs(FGeo->Name()));
  UpdateGeo();
}

void TCacheForm::DrawWait() {
  view_->setPlainPage(QString::fromUtf8(kWaitPage));
}

void TCacheForm::UpdateGeo() {
  DrawWait();
  repaint();
  if (!FindCacheForm(FGeo->ID()))
    CacheFormList().emplace_back(FGeo->ID(), this);
  if (int image = TypeImage(FGeo->TypeID()); image >= 0)
    setWindowIcon(QIcon(qs(ListImageName(image))));
  if (!Memo1->document()->isModified()) {
    Memo1->setPlainText(qs(FGeo->Comment()));
    Memo1->document()->setModified(false);
  }
  std::vector<std::string> lines;
  FGeo->GetListing(lines, "..\\..\\");
  const std::string page = joinLines(lines);
  view_->setListing(ListingViewText(page));
  try {
    WriteOfflineListing(DataDir(), FGeo->ID(), page);
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

void TCacheForm::renderWithMaps() {
  bool& genmap = ConfigRec().genmap;
  const bool saved = genmap;
  genmap = true;
  try {
    UpdateGeo();
  } catch (...) {
    genmap = saved;
    throw;
  }
  genmap = saved;
}

void TCacheForm::pictureRequested(const std::string& written, QObject* job) {
  const std::string base = (fs::path(DataDir()) / "offline" / "cache" / "_").string();
  const std::string expanded = ExpandPictureAddress(written, base, FGeo->Family());
  if (!SameText(expanded.substr(0, 4), "http")) {
    std::string path = expanded;
    if (SameText(path.substr(0, 5), "file:"))
      path = QUrl(qs(path)).toLocalFile().toStdString();
    std::string data;
    if (!path.empty() && readLocalPicture(path, data)) {
      replyData(job, data);
      return;
    }
  }
  pending_.emplace(written, job);
  ImageManager->AddJob(FGeo->ID(), view_, written, expanded, "");
}

void TCacheForm::ImgFinish(TImageManager&, TImageJob& job) {
  if (job.IJCaller != view_)
    return;
  auto [first, last] = pending_.equal_range(job.IJUrl);
  for (auto it = first; it != last; ++it) {
    QObject* request = it->second;
    if (!request)
      continue;  // the page went meanwhile
    if (job.IJData && !job.IJData->empty())
      replyData(request, *job.IJData);
    else
      TListingView::failPicture(request);
  }
  pending_.erase(first, last);
}

void TCacheForm::ImgProgress(TImageManager&, int CountFin, int CountMax) {
  if (CountFin == CountMax) {
    ProgressBar1->setValue(0);
    ProgressBar1->hide();
  } else {
    ProgressBar1->setMaximum(CountMax);
    ProgressBar1->setValue(CountFin);
    ProgressBar1->show();
  }
  countPanel_->setText(QStringLiteral("%1/%2").arg(CountFin).arg(CountMax));
}

void TCacheForm::SaveNoteActionExecute() {
  FGeo->UpdateComment(ss(Memo1->toPlainText()));
  Memo1->document()->setModified(false);
  UpdateGeo();
}

void TCacheForm::linkClicked(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
      scheme == QLatin1String("mailto")) {
    BrowseURL(ss(url.toString(QUrl::FullyEncoded)));
    return;
  }
  const std::string path = view_->localPath(url);
  if (path.empty())
    return;  // no other scheme leaves the program
  const fs::path p(path);
  if (!SameText(p.extension().string(), ".htm")) {
    openLinkedFile(path);
    return;
  }
  const std::string name = p.stem().string();
  if (!IsvalidID(name))
    return;
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", name);
  const int64_t key = db.GetTableValue("SELECT key FROM geocache WHERE ID=:id");
  if (key > 0)
    OpenCacheForm(key);
  else
    openLinkedFile(path);
}

void TCacheForm::openLinkedFile(const std::string& path) {
  // A listing comes from outside: a linked file opens only when the user agrees, and never as a program.
  if (!MayOpenLinkedFile(path))
    return;
  if (MessBox(ss(trArg("Open the file %s?", qs(path))), "Harlix", MB_YESNO | MB_ICONQUESTION) == mrYes)
    RunShell(path);
}

void TCacheForm::findText(bool ask) {
  if (!FindTextForm)
    FindTextForm = new TFindTextForm(this);
  // F3 searches again for the box's text; Ctrl+F, or F3 before any text, asks (with the history).
  QString text = FindTextForm->ComboBox1->currentText().trimmed();
  if (ask || text.isEmpty()) {
    text = qs(FindTextForm->FindBox());
    if (text.isEmpty())
      return;
  }
  view_->findText(text);
}

void TCacheForm::printPage() {
  auto printer = std::make_shared<QPrinter>();
  QPrintDialog dialog(printer.get(), this);
  if (NotShownUnattended(ss(dialog.windowTitle())) || dialog.exec() != QDialog::Accepted)
    return;
  // Each copy is a whole run of its own.
  auto left = std::make_shared<int>(std::max(1, printer->copyCount()));
  printer->setCopyCount(1);
  // The next copy starts when the last one is printed; the window may have gone by then.
  auto next = std::make_shared<std::function<void()>>();
  QPointer<TCacheForm> self(this);
  *next = [self, printer, left, next] {
    if (!self)
      return;
    self->view_->print(printer.get(), [self, left, next](bool ok) {
      if (ok && --*left > 0 && self) {
        (*next)();
        return;
      }
      *next = nullptr;  // ends the cycle of the shared pointers
      if (!ok)
        MyErrorMessage(_("Printing failed"));
    });
  };
  (*next)();
}

void TCacheForm::closeEvent(QCloseEvent* event) {
  if (Memo1->document()->isModified() &&
      MessBox(std::string(_("Note is not saved yet!")) + "\n" + _("Do you want to save it now?"), "Harlix",
              MB_YESNO | MB_ICONQUESTION) == mrYes) {
    try {
      FGeo->UpdateComment(ss(Memo1->toPlainText()));
    } catch (const std::exception& e) {
      // The note was not stored: the window stays open with it, the next close asks again.
      MyErrorMessage(e.what());
      event->ignore();
      return;
    }
    Memo1->document()->setModified(false);
  }
  try {
    MainWindow().ListUpdateID(FGeo->ID());
  } catch (const std::runtime_error&) {
    // without a main window there is no list to refresh
  }
  event->accept();
}

// The plugin tool bar's plugins.

TCachePlugins::TCachePlugins(TCacheForm& form, QToolBar& bar) : QObject(&form), form_(form), bar_(bar) {
  PlugType = "hxc";
  whandle = static_cast<std::int64_t>(form_.effectiveWinId());
}

TCachePlugins::~TCachePlugins() {
  CallClear();
  PlugList.clear();
}

QAction* TCachePlugins::actionOf(const TPluginRec& plg) const {
  const auto it = actions_.find(&plg);
  return it == actions_.end() ? nullptr : it->second.data();
}

void TCachePlugins::CallIntegrate(TPluginRec& plg) {
  QAction* a = newPluginAction(plg, form_);
  TPluginRec* rec = &plg;
  connect(a, &QAction::triggered, this, [this, rec] { CallPlugin(*rec); });
  actions_[&plg] = a;
  bar_.addAction(a);
}

void TCachePlugins::CallClear() {
  // The buttons go with their plugin records, which a load replaces.
  for (auto& [rec, action] : actions_)
    delete action.data();
  actions_.clear();
}

void TCachePlugins::CallPlugin(TPluginRec& plg) {
  // A click while other work pumps the window messages would run the plugin inside that work.
  auto* service = dynamic_cast<TBusyService*>(&Busy());
  if (service && service->isBusy())
    return;
  try {
    if (!CallScriptOnGeo(plg, &form_.geo()))
      reportCompileError(plg);
  } catch (const EScriptAbort&) {
    // The script's error was shown.
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  // A busy state the plugin opened and left ends with its run.
  while (service && service->RefCnt() > 0)
    service->StopBusy();
  // The plugin works on the database: the window shows what it stored. A record that has no row (a script's
  // ShowListing of an unsaved cache) stays as it was.
  TGeo& geo = form_.geo();
  try {
    if (geo.Key() > 0)
      geo.LoadByKey(geo.Key());
    form_.UpdateGeo();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

}  // namespace hx
