#include "scripting/gui/pluginmanagerform.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/util/crypto.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"
#include "core/util/version.h"
#include "gui/guiutil.h"
#include "gui/modalwindows.h"
#include "scripting/plugins/installunit.h"
#include "scripting/plugins/pluginunit.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

constexpr int kIndexRole = Qt::UserRole + 1;
const QColor kLightYellow(0xFF, 0xFF, 0x99);

bool endsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), tail);
}

// [info] key, or its form for the interface language ("description_de") when the file has one.
std::string readLocalized(const TMemIniFile& ini, const std::string& key) {
  std::string v = ini.ReadString("info", key, "");
  std::string lang = ConfigRec().lang;
  lang = lang.substr(0, lang.find('_'));
  if (!lang.empty() && ini.ValueExists("info", key + "_" + lang))
    v = ini.ReadString("info", key + "_" + lang, "");
  return v;
}

// A folder's entries sorted by name, so that lists built from it keep one order.
std::vector<fs::directory_entry> sortedEntries(const std::string& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(*it);
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return out;
}

// Written beside the list and renamed over it, so that a failed write leaves the former list whole.
bool writeList(const std::string& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines)
    text += l + "\r\n";
  return ReplaceFileContent(fs::path(file), text);
}

void sortDescending(QTreeWidgetItem* parent) {
  QList<QTreeWidgetItem*> items = parent->takeChildren();
  std::stable_sort(items.begin(), items.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return QString::localeAwareCompare(qs(static_cast<const TPlugNode*>(a)->rec.name),
                                       qs(static_cast<const TPlugNode*>(b)->rec.name)) > 0;
  });
  parent->addChildren(items);
  for (QTreeWidgetItem* i : items)
    sortDescending(i);
}

// The option grid's value column: what a password is drawn as; the editor still gets the real text.
class OptionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() == 1)
      option->text = TPluginManagerForm::ShownOptionValue(index.siblingAtColumn(0).data().toString(),
                                                          index.data().toString());
  }
};

// The groups grid's "Menu" column: a pick list of the plugins' groups that also takes a new one.
class GroupDelegate : public QStyledItemDelegate {
 public:
  GroupDelegate(QObject* parent, std::function<QStringList()> groups)
      : QStyledItemDelegate(parent), groups_(std::move(groups)) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(groups_());
    return box;
  }

 private:
  std::function<QStringList()> groups_;
};

// Runs a button's work; what it throws is reported, never left to the event loop.
void guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

}  // namespace

QPixmap PluginListIcon(const std::string& iconBase64) {
  QImage img;
  const std::string bytes = DecodeBase64(iconBase64.empty() ? DefaultPluginIcon() : iconBase64);
  if (!img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) {
    const std::string def = DecodeBase64(DefaultPluginIcon());
    img.loadFromData(reinterpret_cast<const uchar*>(def.data()), static_cast<int>(def.size()));
  }
  // Alpha ignored, then cut or extended to 16 x 16 without rescaling.
  img = img.convertToFormat(QImage::Format_RGB32);
  QImage cut(16, 16, QImage::Format_RGB32);
  cut.fill(Qt::white);
  {
    QPainter p(&cut);
    p.drawImage(0, 0, img);
  }
  QPixmap pm = QPixmap::fromImage(cut);
  pm.setMask(pm.createMaskFromColor(QColor(cut.pixel(0, 15)), Qt::MaskInColor));
  return pm;
}

TPluginManagerForm::TPluginManagerForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PluginManagerForm"));
  setWindowTitle(tr_("Plugin Manager"));
  AskURL = [this] {
    if (UnattendedRun())
      return std::string();
    bool ok = false;
    const QString url =
        QInputDialog::getText(this, tr_("Plugin Installation"), tr_("Enter URL of the installation package:"),
                              QLineEdit::Normal, QString(), &ok);
    return ok ? ss(url.trimmed()) : std::string();
  };
  Browse = [](const std::string& url) { BrowseURL(url); };

  auto* layout = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  layout->addWidget(PageControl1);
  buildPackagePage();
  buildConfigPage();
  buildPluginPages();
  connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
    if (!filling_)
      PlugChanged = true;
  });

  auto* bottom = new QHBoxLayout;
  auto* picture = new QToolButton(this);
  picture->setObjectName(QStringLiteral("InstallBall"));
  picture->setAutoRaise(true);
  picture->setIcon(QApplication::style()->standardIcon(QStyle::SP_ArrowDown));
  NewPluginsLink =
      new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(tr_("Get new plugins...").toHtmlEscaped()), this);
  NewPluginsLink->setObjectName(QStringLiteral("NewPluginsLink"));
  const auto openSite = [this] {
    std::string page = PluginPageBase();
    if (!page.empty() && page.back() == ':')
      page.pop_back();
    Browse(page);
  };
  connect(NewPluginsLink, &QLabel::linkActivated, this, openSite);
  connect(picture, &QToolButton::clicked, this, openSite);
  bottom->addWidget(picture);
  bottom->addWidget(NewPluginsLink);
  bottom->addStretch();
  auto* ok = new QPushButton(tr_("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr_("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  bottom->addWidget(ok);
  bottom->addWidget(cancel);
  layout->addLayout(bottom);
  resize(720, 460);  // the five tabs side by side
}

TPluginManagerForm::~TPluginManagerForm() = default;

void TPluginManagerForm::buildPackagePage() {
  auto* page = new QWidget(PageControl1);
  auto* layout = new QVBoxLayout(page);
  PlugTree = new QTreeWidget(page);
  PlugTree->setObjectName(QStringLiteral("PlugTree"));
  PlugTree->setHeaderLabels({tr_("Name"), tr_("Version"), tr_("Available"), tr_("Unresolved dependencies")});
  PlugTree->setColumnWidth(0, 220);
  PlugTree->setRootIsDecorated(true);
  layout->addWidget(PlugTree);
  auto makeButton = [page](const char* name, const char* text) {
    auto* b = new QPushButton(tr_(text), page);
    b->setObjectName(QString::fromLatin1(name));
    return b;
  };
  UpdateButton = makeButton("UpdateButton", "Update package");
  DependButton = makeButton("DependButton", "Install dependencies");
  UninstallButton = makeButton("UninstallButton", "Uninstall package");
  CheckButton = makeButton("CheckButton", "Check for updates");
  InstallButton = makeButton("InstallButton", "Install package");
  InstallURLButton = makeButton("InstallURLButton", "Install from URL");
  auto* row1 = new QHBoxLayout;
  auto* row2 = new QHBoxLayout;
  for (QPushButton* b : {UpdateButton, DependButton, UninstallButton})
    row1->addWidget(b);
  for (QPushButton* b : {CheckButton, InstallButton, InstallURLButton})
    row2->addWidget(b);
  layout->addLayout(row1);
  layout->addLayout(row2);
  PageControl1->addTab(page, tr_("Installed Packages"));

  connect(PlugTree, &QTreeWidget::currentItemChanged, this, [this] { UpdateBtn(); });
  connect(PlugTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    const auto* node = static_cast<TPlugNode*>(item);
    if (node && !node->rec.empty && Browse)
      Browse(node->rec.web);
  });
  connect(UpdateButton, &QPushButton::clicked, this, [this] { guarded([this] { UpdatePackageClick(); }); });
  connect(DependButton, &QPushButton::clicked, this,
          [this] { guarded([this] { InstallDependenciesClick(); }); });
  connect(UninstallButton, &QPushButton::clicked, this,
          [this] { guarded([this] { UninstallPackageClick(); }); });
  connect(CheckButton, &QPushButton::clicked, this, [this] { guarded([this] { CheckForUpdatesClick(); }); });
  connect(InstallButton, &QPushButton::clicked, this, [this] { guarded([this] { InstallPackageClick(); }); });
  connect(InstallURLButton, &QPushButton::clicked, this,
          [this] { guarded([this] { InstallFromURLClick(); }); });
}

void TPluginManagerForm::buildConfigPage() {
  auto* page = new QWidget(PageControl1);
  auto* layout = new QVBoxLayout(page);
  auto* warning = new QLabel(tr_("Warning! Setting invalid values can cause plugin to stop working!"), page);
  warning->setStyleSheet(QStringLiteral("color: red"));
  layout->addWidget(warning);
  auto* row = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(tr_("Configurations"), page));
  ListBox3 = new QListWidget(page);
  ListBox3->setObjectName(QStringLiteral("ListBox3"));
  left->addWidget(ListBox3);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(tr_("Options"), page));
  ValueListEditor2 = new QTableWidget(0, 2, page);
  ValueListEditor2->setObjectName(QStringLiteral("ValueListEditor2"));
  ValueListEditor2->setHorizontalHeaderLabels({tr_("Option"), tr_("Value")});
  ValueListEditor2->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor2->verticalHeader()->hide();
  ValueListEditor2->setItemDelegate(new OptionDelegate(ValueListEditor2));
  right->addWidget(ValueListEditor2);
  HintLabel = new QLabel(page);
  HintLabel->setTextFormat(Qt::PlainText);  // the hint a plugin's configuration file gives
  HintLabel->setObjectName(QStringLiteral("HintLabel"));
  HintLabel->setWordWrap(true);
  right->addWidget(HintLabel);
  SaveButton = new QPushButton(tr_("Save"), page);
  SaveButton->setObjectName(QStringLiteral("SaveButton"));
  right->addWidget(SaveButton, 0, Qt::AlignRight);
  row->addLayout(left, 1);
  row->addLayout(right, 2);
  layout->addLayout(row);
  PageControl1->addTab(page, tr_("Plugin Configuration"));

  connect(ListBox3, &QListWidget::currentRowChanged, this, [this](int r) {
    if (filling_ || r < 0)
      return;
    guarded([this, r] { LoadConfig(ss(ListBox3->item(r)->text())); });
  });
  // The list may hold a current row that was never loaded (keyboard focus): a click on it loads it too.
  connect(ListBox3, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item && ss(item->text()) != configEntry_)
      guarded([this, item] { LoadConfig(ss(item->text())); });
  });
  connect(ValueListEditor2, &QTableWidget::currentCellChanged, this, [this](int r) { showOptionHint(r); });
  connect(SaveButton, &QPushButton::clicked, this, [this] { guarded([this] { SaveConfigClick(); }); });
}

void TPluginManagerForm::buildPluginPages() {
  auto* groups = new QWidget(PageControl1);
  auto* gl = new QVBoxLayout(groups);
  ValueListEditor1 = new QTableWidget(0, 2, groups);
  ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
  ValueListEditor1->setHorizontalHeaderLabels({tr_("Plugin"), tr_("Menu")});
  ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor1->verticalHeader()->hide();
  ValueListEditor1->setColumnWidth(0, 300);
  ValueListEditor1->setItemDelegateForColumn(1, new GroupDelegate(ValueListEditor1, [this] {
                                               QStringList out;
                                               if (Plug)
                                                 for (const auto& g : Plug->GetGroups())
                                                   out << qs(g.first);
                                               return out;
                                             }));
  gl->addWidget(ValueListEditor1);
  gl->addWidget(new QLabel(tr_("Note: Menu levels are separated by backslash."), groups));
  PageControl1->addTab(groups, tr_("Main plugin Groups"));
  connect(ValueListEditor1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!filling_ && item)
      paintGroupRow(item->row());
  });

  for (QListWidget** box : {&CheckListBox1, &CheckListBox2}) {
    auto* page = new QWidget(PageControl1);
    auto* l = new QVBoxLayout(page);
    *box = new QListWidget(page);
    (*box)->setObjectName(box == &CheckListBox1 ? QStringLiteral("CheckListBox1")
                                                : QStringLiteral("CheckListBox2"));
    (*box)->setIconSize(QSize(16, 16));
    (*box)->setSpacing(1);
    l->addWidget(*box);
    PageControl1->addTab(page, box == &CheckListBox1 ? tr_("Main plugin Toolbar") : tr_("Main plugin Popup"));
  }
}

int TPluginManagerForm::ShowModal() {
  filling_ = true;
  PageControl1->setCurrentIndex(0);
  filling_ = false;
  FillPlugList();
  return ModalWindows().Exec(*this);
}

void TPluginManagerForm::FillPlugList() {
  filling_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{filling_};
  fillConfigPage();
  fillPluginPages();
  fillPackageTree();
  UpdateBtn();
}

void TPluginManagerForm::fillConfigPage() {
  ListBox3->clear();
  ValueListEditor2->setRowCount(0);
  HintLabel->clear();
  configEntry_.clear();
  SCconf.Clear();
  CreateConfRecursive(ScriptFolder());
  LoadConfRecursive(ScriptFolder(), "config.pas");
}

void TPluginManagerForm::CreateConfRecursive(const std::string& folder) {
  for (const fs::directory_entry& e : sortedEntries(folder)) {
    const std::string name = e.path().filename().string();
    std::error_code ec;
    if (e.is_directory(ec)) {
      if (name.empty() || name[0] != '.')
        CreateConfRecursive(e.path().string());
      continue;
    }
    if (!endsWithNoCase(name, ".default.pas"))
      continue;
    const std::string config = name.substr(0, name.size() - 12) + ".config.pas";
    const fs::path target = e.path().parent_path() / config;
    // An existing configuration is the user's: never overwritten.
    if (!fs::exists(target, ec) && !FileCopy(e.path().string(), target.string()))
      MyErrorMessage(Format(_("Cannot create the configuration %s."), {target.string()}));
  }
}

void TPluginManagerForm::LoadConfRecursive(const std::string& folder, const std::string& ending) {
  const std::string tail = "." + ending;
  for (const fs::directory_entry& e : sortedEntries(folder)) {
    const std::string name = e.path().filename().string();
    std::error_code ec;
    if (e.is_directory(ec)) {
      if (name.empty() || name[0] != '.')
        LoadConfRecursive(e.path().string(), ending);
      continue;
    }
    if (!endsWithNoCase(name, tail))
      continue;
    const std::string stem = name.substr(0, name.size() - tail.size());
    ListBox3->addItem(qs(RelativeScriptPath((e.path().parent_path() / stem).string())));
  }
}

void TPluginManagerForm::LoadConfig(const std::string& entry) {
  configEntry_ = entry;
  ValueListEditor2->setRowCount(0);
  HintLabel->clear();
  SCconf.LoadFromFile(ScriptFolder() + entry + ".config.pas");
  TSCOList defaults;
  defaults.LoadFromFile(ScriptFolder() + entry + ".default.pas");
  if (defaults.Count() > 0)
    SCconf.Merge(defaults);
  ValueListEditor2->setRowCount(SCconf.Count());
  for (int i = 0; i < SCconf.Count(); ++i) {
    auto* name = new QTableWidgetItem(qs(SCconf.GetItem(i).OptionName));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    ValueListEditor2->setItem(i, 0, name);
    ValueListEditor2->setItem(i, 1, new QTableWidgetItem(qs(SCconf.GetItem(i).OptionValue)));
  }
}

QString TPluginManagerForm::ShownOptionValue(const QString& name, const QString& value) {
  return name.contains(QStringLiteral("pass"), Qt::CaseInsensitive) ? QStringLiteral("********") : value;
}

void TPluginManagerForm::showOptionHint(int row) {
  const QTableWidgetItem* name = row >= 0 ? ValueListEditor2->item(row, 0) : nullptr;
  const int i = name ? SCconf.IndexOfName(ss(name->text())) : -1;
  HintLabel->setText(i >= 0 ? qs(SCconf.GetItem(i).OptionHint) : QString());
}

void TPluginManagerForm::SaveConfigClick() {
  if (configEntry_.empty())
    return;
  for (int r = 0; r < ValueListEditor2->rowCount(); ++r) {
    const QTableWidgetItem* name = ValueListEditor2->item(r, 0);
    const QTableWidgetItem* value = ValueListEditor2->item(r, 1);
    const int i = name ? SCconf.IndexOfName(ss(name->text())) : -1;
    if (i >= 0 && value)
      SCconf.GetItem(i).OptionValue = ss(value->text());
  }
  SCconf.SaveToFile(ScriptFolder() + configEntry_ + ".config.pas");
}

void TPluginManagerForm::fillPluginPages() {
  ValueListEditor1->setRowCount(0);
  CheckListBox1->clear();
  CheckListBox2->clear();
  PlugFileName.clear();
  PlugImg.clear();
  if (!Plug)
    return;
  for (const auto& plg : Plug->PlugList) {
    const QString text = qs(plg->Caption) + QStringLiteral(" (") + qs(RelativeScriptPath(plg->PluginSource)) +
                         QLatin1Char(')');
    const int index = static_cast<int>(PlugFileName.size());
    PlugFileName.push_back(plg->PluginSource);
    PlugImg.push_back(PluginListIcon(plg->Icon));

    const int row = ValueListEditor1->rowCount();
    ValueListEditor1->insertRow(row);
    auto* name = new QTableWidgetItem(text);
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    name->setData(kIndexRole, index);
    ValueListEditor1->setItem(row, 0, name);
    ValueListEditor1->setItem(row, 1, new QTableWidgetItem(qs(Plug->GetGroup(*plg))));
    paintGroupRow(row);

    for (QListWidget* box : {CheckListBox1, CheckListBox2}) {
      auto* item = new QListWidgetItem(QIcon(PlugImg.back()), text, box);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setData(kIndexRole, index);
      const bool on = box == CheckListBox1 ? Plug->GetTool(*plg) : Plug->GetPopup(*plg);
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  }
}

void TPluginManagerForm::paintGroupRow(int row) {
  const QTableWidgetItem* group = ValueListEditor1->item(row, 1);
  const bool unsorted = group && group->text() == tr_("Unsorted Plugins");
  const bool was = filling_;
  filling_ = true;  // the colour change is an item change too
  for (int c = 0; c < 2; ++c)
    if (QTableWidgetItem* item = ValueListEditor1->item(row, c))
      item->setBackground(unsorted ? QBrush(kLightYellow) : QBrush());
  filling_ = was;
}

void TPluginManagerForm::SavePluginLists() {
  std::vector<std::string> tool, popup, groups;
  const auto relative = [this](const QVariant& index) {
    const int i = index.toInt();
    return i >= 0 && i < static_cast<int>(PlugFileName.size())
               ? RelativeScriptPath(PlugFileName[static_cast<size_t>(i)])
               : std::string();
  };
  for (int i = 0; i < CheckListBox1->count(); ++i)
    if (CheckListBox1->item(i)->checkState() == Qt::Checked)
      tool.push_back(relative(CheckListBox1->item(i)->data(kIndexRole)));
  for (int i = 0; i < CheckListBox2->count(); ++i)
    if (CheckListBox2->item(i)->checkState() == Qt::Checked)
      popup.push_back(relative(CheckListBox2->item(i)->data(kIndexRole)));
  const std::string unsorted = _("Unsorted Plugins");
  for (int r = 0; r < ValueListEditor1->rowCount(); ++r) {
    const QTableWidgetItem* name = ValueListEditor1->item(r, 0);
    const QTableWidgetItem* group = ValueListEditor1->item(r, 1);
    const std::string g = group ? ss(group->text()) : std::string();
    if (name && g != unsorted)
      groups.push_back(relative(name->data(kIndexRole)) + "|" + g);
  }
  std::string failed;
  const fs::path data(DataDir());
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"pltool.hxp.txt", &tool}, {"plpopup.hxp.txt", &popup}, {"plgroup.hxp.txt", &groups}};
  for (const auto& list : lists) {
    const std::string path = (data / list.first).string();
    if (!writeList(path, *list.second))
      failed += (failed.empty() ? "" : "\n") + path;
  }
  if (!failed.empty())
    throw EFileError(std::string(_("cannot write the file")) + ":\n" + failed);
}

void TPluginManagerForm::fillPackageTree() {
  PlugTree->setUpdatesEnabled(false);
  PlugTree->clear();
  const std::vector<std::string> installed = BuildInstalledList();
  const std::string base = PluginPageBase();
  for (const std::string& file : installed) {
    const TMemIniFile ini(file);
    const std::string name = PackageName(file);
    const std::string parent = Trim(ini.ReadString("info", "parent", ""));
    TPlugNode* node = nullptr;
    if (!parent.empty()) {
      TPlugNode* owner = GetPlugNode(parent);
      if (!owner) {
        owner = new TPlugNode;
        owner->rec.name = parent;
        owner->rec.empty = true;
        PlugTree->addTopLevelItem(owner);
      }
      node = new TPlugNode;
      owner->addChild(node);
    } else {
      node = GetPlugNode(name);
      if (!node) {
        node = new TPlugNode;
        PlugTree->addTopLevelItem(node);
      }
    }
    TPlugTreeRec& r = node->rec;
    r = TPlugTreeRec{};
    r.name = name;
    r.filename = file;
    r.version = ini.ReadString("info", "version", "?");
    r.desc = readLocalized(ini, "description");
    r.web = ini.ReadString("info", "web", base + name);
    r.verweb = ini.ReadString("info", "webversion", base + name + "?current_version");
    r.updateweb = ini.ReadString("info", "webupdate", base + name + "?download");
    {
      TPluginVersionLists& lists = PluginVersionLists();
      std::lock_guard<std::mutex> lock(lists.PlugCS);
      lists.PlugVer.resize(lists.PlugName.size());
      lists.PlugUVer.resize(lists.PlugName.size());
      const auto it = std::find_if(lists.PlugName.begin(), lists.PlugName.end(),
                                   [&](const std::string& n) { return SameText(n, name); });
      if (it == lists.PlugName.end()) {
        lists.PlugName.push_back(name);
        lists.PlugVer.push_back(r.version);
        lists.PlugUVer.emplace_back();
      } else {
        const size_t i = static_cast<size_t>(it - lists.PlugName.begin());
        lists.PlugVer[i] = r.version;
        // An earlier check's "no such package" answer.
        if (lists.PlugUVer[i] == "-1" || lists.PlugUVer[i] == "-1.0")
          lists.PlugUVer[i].clear();
        r.uversion = lists.PlugUVer[i];
      }
    }
    std::vector<std::string> keys;
    ini.ReadSection("dependency", keys);
    for (const std::string& key : keys) {
      const std::string shown = DecorateDepend(key);
      r.dep += shown + "\r\n";
      if (!IsDependOK(installed, key)) {
        r.depok = false;
        r.deperr += (r.deperr.empty() ? "" : ", ") + shown;
      }
    }
    r.dep = Trim(r.dep);
    r.deperr = Trim(r.deperr);
  }
  sortDescending(PlugTree->invisibleRootItem());
  PlugTree->expandAll();
  for (QTreeWidgetItemIterator it(PlugTree); *it; ++it)
    showNode(*static_cast<TPlugNode*>(*it));
  PlugTree->setUpdatesEnabled(true);
}

std::string TPluginManagerForm::NodeHint(const TPlugTreeRec& r) {
  return Format(
      _("Description: %s\r\n\r\nWeb: %s\r\n (Double-click the line to open in the web browser.)\r\n\r\n"
        "Filename: %s\r\n\r\nDepends on:\r\n%s"),
      {r.desc, r.web, r.filename, Trim(r.dep)});
}

void TPluginManagerForm::showNode(TPlugNode& node) {
  const TPlugTreeRec& r = node.rec;
  node.setText(0, qs(r.name));
  if (r.empty)
    return;  // a placeholder shows its name only, without a hint
  const bool newer = !r.uversion.empty() && CompareVer(r.uversion, r.version);
  node.setText(1, qs(r.version));
  node.setText(2, qs(r.uversion));
  node.setText(3, qs(Trim(r.deperr)));
  QStyle* style = QApplication::style();
  node.setIcon(1, style->standardIcon(newer ? QStyle::SP_ArrowUp : QStyle::SP_DialogApplyButton));
  if (!r.depok)
    node.setIcon(3, style->standardIcon(QStyle::SP_MessageBoxWarning));
  QString hint = qs(NodeHint(r));
  hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Names and descriptions of packages are plain text: a tooltip that looks like markup is shown as markup.
  if (Qt::mightBeRichText(hint))
    hint = Qt::convertFromPlainText(hint, Qt::WhiteSpaceNoWrap);
  for (int c = 0; c < 4; ++c) {
    node.setBackground(c, newer ? QBrush(kLightYellow) : QBrush(Qt::white));
    node.setToolTip(c, hint);
  }
}

TPlugNode* TPluginManagerForm::GetPlugNode(const std::string& name) const {
  for (QTreeWidgetItemIterator it(PlugTree); *it; ++it) {
    auto* node = static_cast<TPlugNode*>(*it);
    if (SameText(node->rec.name, name))
      return node;
  }
  return nullptr;
}

TPlugNode* TPluginManagerForm::focusedNode() const {
  return static_cast<TPlugNode*>(PlugTree->currentItem());
}

void TPluginManagerForm::UpdateBtn() {
  const TPlugNode* node = focusedNode();
  const bool real = node && !node->rec.empty;
  UninstallButton->setEnabled(real);
  DependButton->setEnabled(real && !node->rec.depok);
  UpdateButton->setEnabled(real && !node->rec.uversion.empty() &&
                           CompareVer(node->rec.uversion, node->rec.version));
}

std::vector<std::string> TPluginManagerForm::CheckUpdateGUI() {
  std::vector<std::string> failed;
  const int top = PlugTree->topLevelItemCount();
  int count = 0;
  for (QTreeWidgetItemIterator it(PlugTree); *it; ++it) {
    const TPlugTreeRec& r = static_cast<TPlugNode*>(*it)->rec;
    Busy().BusyKind(r.name);
    Busy().BusyProgress(++count, top);
    if (r.verweb.empty())
      continue;
    // Several lines or HTML (an error page) leave the known version as it is.
    std::string why;
    if (const std::string v = AskPackageVersion(r.verweb, &why); !v.empty())
      StorePackageVersion(r.name, r.version, v);
    else if (!why.empty())
      failed.push_back(r.name + ": " + r.verweb + " " + why);
  }
  return failed;
}

void TPluginManagerForm::InstMan() {
  // A modal dialog ends its run when hidden, so it stays up over the busy display; the work ends here.
  filling_ = true;
  PageControl1->setCurrentIndex(0);
  filling_ = false;
  UpdateBtn();
}

void TPluginManagerForm::managed(const std::function<void()>& work) {
  try {
    work();
  } catch (...) {
    InstMan();
    throw;
  }
  InstMan();
}

void TPluginManagerForm::reload() {
  if (LoadPlugins)
    LoadPlugins();
}

void TPluginManagerForm::InstallPackageClick() {
  managed([this] {
    std::string file;
    if (!Service<IMessages>().OpenDlg(_("Plugin Installation"), ConfigRec().lastdirimport,
                                      "Harlix Installation Package (*.hip)|*.hip|ZIP package (*.zip)|*.zip",
                                      file))
      return;
    InstallGUIFile(file);
    reload();
    FillPlugList();
  });
}

void TPluginManagerForm::InstallFromURLClick() {
  managed([this] {
    const std::string url = AskURL ? Trim(AskURL()) : std::string();
    if (url.empty())
      return;
    InstallGUIURL(url);
    reload();
    FillPlugList();
  });
}

void TPluginManagerForm::UpdatePackageClick() {
  managed([this] {
    const TPlugNode* node = focusedNode();
    if (!node || node->rec.empty || node->rec.updateweb.empty())
      return;
    const std::string url = node->rec.updateweb;
    InstallGUIURL(url);
    reload();
    FillPlugList();
  });
}

void TPluginManagerForm::CheckForUpdatesClick() {
  managed([this] {
    Busy().BusyCaption(_("Checking updates..."));
    Busy().BusyKind("");
    Busy().BusyValue("");
    std::vector<std::string> failed;
    {
      BusyScope busy;
      failed = CheckUpdateGUI();
    }
    // An address that cannot be asked would otherwise look like a package without updates.
    if (!failed.empty()) {
      std::string lines;
      for (const std::string& f : failed)
        lines += f + "\r\n";
      MyErrorMessage(Format(_("The versions of these packages could not be checked:\r\n\r\n%s"), {lines}));
    }
  });
}

void TPluginManagerForm::InstallDependenciesClick() {
  managed([this] {
    const TPlugNode* node = focusedNode();
    if (!node || node->rec.empty)
      return;
    const std::string name = node->rec.name, file = node->rec.filename;
    TInstallLog log;
    {
      Busy().BusyCaption(_("Plugin Installation"));
      Busy().BusyKind("");
      Busy().BusyValue("");
      BusyScope busy;
      const std::vector<std::string> installed = BuildInstalledList();
      const TMemIniFile ini(file);
      std::vector<std::string> keys;
      ini.ReadSection("dependency", keys);
      for (const std::string& key : keys) {
        if (IsDependOK(installed, key))
          continue;
        std::string url = Trim(ini.ReadString("dependency", key, ""));
        if (url.empty())
          url = PluginPageBase() + Trim(key.substr(0, key.find('|'))) + "?download";
        std::string local;
        InstallPluginURL(url, log, local);
      }
    }
    reload();
    FillPlugList();
    if (!log.empty())
      MyErrorMessage(Format(_("Error occured during the installation of dependencies for the package \"%s\"!"
                              "\r\n\r\nDetailed error log:\r\n\r\n%s"),
                            {name, LogText(log)}));
    else
      MyShowMessage(Format(_("Dependecies for package \"%s\" were installed successfully!"), {name}));
  });
}

void TPluginManagerForm::UninstallPackageClick() {
  const TPlugNode* node = focusedNode();
  if (node && !node->rec.empty) {
    const std::string name = node->rec.name;
    TInstallLog log;
    if (UninstallPackage(node->rec.filename, log)) {
      {
        TPluginVersionLists& lists = PluginVersionLists();
        std::lock_guard<std::mutex> lock(lists.PlugCS);
        for (size_t i = lists.PlugName.size(); i-- > 0;)
          if (SameText(lists.PlugName[i], name)) {
            lists.PlugName.erase(lists.PlugName.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < lists.PlugVer.size())
              lists.PlugVer.erase(lists.PlugVer.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < lists.PlugUVer.size())
              lists.PlugUVer.erase(lists.PlugUVer.begin() + static_cast<std::ptrdiff_t>(i));
          }
      }
      reload();
      if (log.empty())
        MyShowMessage(_("Uninstalled successfully."));
      else
        MyErrorMessage(
            Format(_("Package \"%s\" was uninstalled, with these remarks:\r\n\r\n%s"), {name, LogText(log)}));
    }
  }
  FillPlugList();
  UpdateBtn();
}

}  // namespace hx
