/*
 * Leads the user through the basic settings page by page and writes them into the configuration
 * record cfg_. LoadConfig copies the record into the widgets and belongs before showing, since
 * showEvent resets the page and the buttons but loads no settings. On each step Move first calls
 * WizardPagesChanging, which stores the page being left, and then WizardPagesChange, which sets up
 * the buttons for the new one. cfg_ therefore already holds the values of pages left earlier,
 * before the dialog is closed. Home coordinates travel separately in rx and ry until the user page
 * is left.
 */
#include "app/gui/wizard/wizardform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/coord/gpscoord.h"
#include "core/env/process.h"
#include "core/env/startup.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "gui/busyframe.h"
#include "gui/guiutil.h"

namespace hx {

// Builds the pages in the order of the page constants. Welcome, Proxy, GcApi and UserInfo are used
// as tab indexes, so inserting or moving an addTab call means changing the constants too.
TWizardForm::TWizardForm(TConfigRec& cfg, Hooks hooks, QWidget* parent)
    : QDialog(parent), cfg_(cfg), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("WizardForm"));
  setWindowTitle(tr_("Configuration Wizard"));
  WizardPages = new QTabWidget(this);
  WizardPages->setObjectName(QStringLiteral("WizardPages"));
  WizardPages->setDocumentMode(true);

  WizardPages->addTab(page(tr_("Welcome!") + QStringLiteral("\n\n") +
                           tr_("This wizard will help you to set the basic settings essential for the proper "
                               "functionality of the program.\r\n\r\nThis will only take a few seconds.")),
                      tr_("Welcome"));

  auto* proxy = new QWidget;
  auto* pv = new QVBoxLayout(proxy);
  OfflineCheck = new QCheckBox(tr_("Offline mode"));
  OfflineCheck->setObjectName(QStringLiteral("OfflineCheck"));
  QFont bold = OfflineCheck->font();
  bold.setBold(true);
  OfflineCheck->setFont(bold);
  pv->addWidget(OfflineCheck);
  pv->addWidget(new QLabel(tr_("Proxy Mode:")));
  ProxyMode = new QButtonGroup(this);
  // The ids 0, 1 and 2 follow the order of the captions and are stored as proxyena.
  // updateProxyEdits takes 1 for the manual setting, so reordering the captions would change the
  // meaning of saved configurations.
  int id = 0;
  for (const char* c : {"Do not use proxy", "Manual proxy setting", "Get system proxy setting"}) {
    auto* r = new QRadioButton(tr_(c));
    ProxyMode->addButton(r, id++);
    pv->addWidget(r);
  }
  auto* pf = new QFormLayout;
  // The pairs hold the addresses of the member pointers, because the edits do not exist yet; the
  // loop creates each edit and stores it in its member.
  for (auto [edit, caption] :
       {std::pair{&ProxyIp, "Proxy address:"}, std::pair{&ProxyPort, "Proxy port:"},
        std::pair{&ProxyUser, "Proxy username:"}, std::pair{&ProxyPass, "Proxy password:"}}) {
    *edit = new QLineEdit;
    pf->addRow(tr_(caption), *edit);
  }
  ProxyPass->setEchoMode(QLineEdit::Password);
  pv->addLayout(pf);
  // idClicked comes from user clicks, not from the setChecked in LoadConfig, which is why
  // showEvent calls updateProxyEdits as well.
  connect(ProxyMode, &QButtonGroup::idClicked, this, [this] { updateProxyEdits(); });
  WizardPages->addTab(
      page(
          tr_("Please, specify if your PC is connected to the Internet. You can modify this value anytime "
              "via "
              "tools menu.\r\n\r\nConnection to the Internet enables Harlix to download images and maps into "
              "geocache listings, check for software updates or download GPX files.\r\n\r\nThe Internet "
              "connection might also be required for proper functionality of several plugins.\r\n\r\nIf you "
              "are connected to the Internet via proxy gateway, please, fill in the required fields."),
          proxy),
      tr_("Proxy"));

  UseServiceCheck = new QCheckBox(tr_("Yes, I wish to configure the use of the Geocaching service."));
  UseServiceCheck->setObjectName(QStringLiteral("UseServiceCheck"));
  // Must stay ahead of the connect below: the toggled signal would run WizardPagesChange before
  // the buttons and check boxes it uses have been created.
  UseServiceCheck->setChecked(true);
  connect(UseServiceCheck, &QCheckBox::toggled, this, [this](bool on) {
    // A hidden tab keeps its index, so the page constants stay valid and Move simply steps over
    // it. The call after it brings the buttons and the finds box into line with the new choice.
    WizardPages->setTabVisible(GcApi, on);
    WizardPagesChange();
  });
  WizardPages->addTab(
      page(tr_("Harlix comes without any data. You import the data yourself: pocket-query GPX "
               "files, or downloads from the Geocaching service through its API."),
           UseServiceCheck),
      tr_("Usage"));

  auto* api = new QWidget;
  auto* av = new QVBoxLayout(api);
  ApiButton = new QPushButton(tr_("Connect to the Geocaching API..."));
  ApiResult = new QLabel;
  ApiResult->setObjectName(QStringLiteral("ApiResult"));
  ApiResult->setFont(bold);
  BusyFrame1 = new TBusyFrame;
  auto* connectRow = new QHBoxLayout;
  connectRow->addWidget(ApiButton);
  connectRow->addWidget(BusyFrame1);
  connectRow->addStretch(1);
  av->addLayout(connectRow);
  av->addWidget(ApiResult);
  connect(ApiButton, &QPushButton::clicked, this, [this] { ConnectApi(); });
  WizardPages->addTab(page(tr_("The Geocaching API is the official interface of the Geocaching service. You "
                               "must approve Harlix for your account before it can use it."),
                           api),
                      tr_("GC.API"));

  auto* user = new QGroupBox(tr_("Personal information"));
  auto* uf = new QFormLayout(user);
  UserEdit = new QLineEdit;
  UserEdit->setObjectName(QStringLiteral("UserEdit"));
  CoordLabel = new QLabel;
  CoordLabel->setObjectName(QStringLiteral("CoordLabel"));
  SearchButton = new QPushButton(tr_("&Search and change"));
  uf->addRow(tr_("Your username:"), UserEdit);
  uf->addRow(tr_("Home coordinates:"), CoordLabel);
  uf->addRow(SearchButton);
  connect(SearchButton, &QPushButton::clicked, this, [this] {
    // The hook works on copies, so rx and ry change only when it reports success. They reach cfg_
    // later, when the user page is left.
    double x = rx, y = ry;
    if (hooks_.editCoords && hooks_.editCoords(x, y)) {
      rx = x;
      ry = y;
      showCoords();
    }
  });
  WizardPages->addTab(
      page(
          tr_("Please, set your username. The username will help Harlix to recognize your own points (placed "
              "geocaches) and detect your visit logs.\r\n\r\nPlease, specify your home coordinates "
              "(reference "
              "point). These coordinates will be used to calculalate distances. You don't have to be affraid "
              "of "
              "any privacy issues, coordinates will never be treated in any unwanted manner.\r\n\r\nHarlix "
              "can "
              "handle multiple reference points, you can specify them later in References menu."),
          user),
      tr_("User Info"));

  WizardPages->addTab(
      page(
          tr_("Harlix seems to be too complicated application. But it is not!\r\n\r\nIt just know many "
              "things, "
              "because users want it. Do not panic and read  a hints in the middle of main form. It can help "
              "at "
              "beginning.") +
              QStringLiteral("\n\n") +
              tr_("Harlix is a versatile platform and its' basic functionality can be widely extended via "
                  "third-party plugins.\r\n\r\nIf you are a starting user, you will most likely be "
                  "interested in "
                  "export plugins, which can help you to create precise output compatible with your favorite "
                  "GPS "
                  "receiver.\r\n\r\nIt's highly recommended to visit the web page and find out what plugins "
                  "are "
                  "available.\r\n\r\nIf you are a developer and want to know more, you might be interested "
                  "in "
                  "Harlix plugin API as well."),
          informationLinks()),
      tr_("Information"));

  auto* done = new QWidget;
  auto* dv = new QVBoxLayout(done);
  // WizardPagesChanging copies neither box of this page into cfg_, so the two answers exist only
  // in the widgets.
  CommunityWizardCheck = new QCheckBox(
      tr_("Yes, I wish to run community-driven wizard and install 3rd-party addons (Recommended)."));
  CommunityWizardCheck->setObjectName(QStringLiteral("CommunityWizardCheck"));
  CommunityWizardCheck->setChecked(true);
  DownFindsCheck = new QCheckBox(tr_("Yes, I wish to download my finds from the Geocaching service."));
  DownFindsCheck->setObjectName(QStringLiteral("DownFindsCheck"));
  // Just a first value: WizardPagesChange sets the check and the enabled state again whenever a
  // page is entered.
  DownFindsCheck->setChecked(true);
  dv->addWidget(CommunityWizardCheck);
  dv->addWidget(DownFindsCheck);
  WizardPages->addTab(page(tr_("The basic configuration is now complete!") + QStringLiteral("\n\n") +
                               tr_("Click the OK button to save your settings. Thank you!"),
                           done),
                      tr_("Done"));

  // Pages change only through Next and Previous, so that each leaving is seen.
  WizardPages->tabBar()->setEnabled(false);

  PrevButton = new QPushButton(tr_("Previous"));
  NextButton = new QPushButton(tr_("Next"));
  OkButton = new QPushButton(tr_("OK"));
  OkButton->setDefault(true);
  auto* cancel = new QPushButton(tr_("Cancel"));
  connect(PrevButton, &QPushButton::clicked, this, [this] { Move(-1); });
  connect(NextButton, &QPushButton::clicked, this, [this] { Move(1); });
  connect(OkButton, &QPushButton::clicked, this, [this] {
    // OK does not go through Move, so the page being left has to be reported here. Done stores
    // nothing, but a last page with settings of its own would depend on this call.
    WizardPagesChanging(current_);
    accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* b : {PrevButton, NextButton, OkButton, cancel})
    buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(WizardPages);
  layout->addLayout(buttons);
}

// The maker's site is an installation setting; the data folder's setting stands in when it is not set.
std::string TWizardForm::makerPage(const std::string& path) const {
  std::string site = Trim(BootSetting("web", "Url", ""));
  if (site.empty())
    site = Trim(cfg_.website);
  // The paths passed in begin with a slash, so those at the end of the site are removed to avoid
  // doubling. The empty test keeps back() from being called on an empty string.
  while (!site.empty() && site.back() == '/')
    site.pop_back();
  return site + path;
}

// The two links of the "Information" page: the help page on importing data and the plugin page.
QWidget* TWizardForm::informationLinks() {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  auto link = [&](const char* name, const QString& text, const std::string& path) {
    // The "#" target only makes the text clickable; the handler below works out the real address.
    // The caption is escaped because the label is rich text and would read "<" or "&" as markup.
    auto* label =
        new QLabel(QStringLiteral("<a href=\"#\">") + text.toHtmlEscaped() + QStringLiteral("</a>"));
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::RichText);
    // path is copied, since the handler outlives this method. The site is looked up at the click,
    // so a setting changed after the page was built still counts.
    connect(label, &QLabel::linkActivated, this, [this, path] {
      const std::string url = makerPage(path);
      if (hooks_.browse)
        hooks_.browse(url);
      else
        BrowseURL(url);
    });
    v->addWidget(label);
  };
  // The pages' places on the maker's site.
  link("HelpLink", tr_("For more information, please visit the online help web page..."), "/doku.php/import");
  link("PluginsLink", tr_("Get new plugins..."), "/doku.php/user:skript:start");
  return box;
}

// Puts an explanatory text above the page's own widgets. content may be null, as on the Welcome
// page; otherwise the layout makes it a child of the page, and Qt deletes both together.
QWidget* TWizardForm::page(const QString& text, QWidget* content) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  v->addWidget(label);
  if (content)
    v->addWidget(content);
  // The stretch takes up the spare height and keeps text and widgets at the top.
  v->addStretch();
  return w;
}

void TWizardForm::LoadConfig() {
  UserEdit->setText(qs(cfg_.gowner));
  OfflineCheck->setChecked(cfg_.NoDown);
  // button() returns null for an id it does not know: a stored 7 finds no button, and the group
  // stays as it was.
  if (QAbstractButton* b = ProxyMode->button(cfg_.proxyena))
    b->setChecked(true);
  ProxyIp->setText(qs(cfg_.proxyip));
  ProxyPort->setText(qs(cfg_.proxyport));
  ProxyUser->setText(qs(cfg_.proxyuser));
  ProxyPass->setText(qs(cfg_.proxypass));
  // Without the hook, rx and ry keep the values they had.
  if (hooks_.currentRef)
    hooks_.currentRef(rx, ry);
  showCoords();
}

void TWizardForm::showCoords() {
  // rx holds the latitude and ry the longitude, as ConnectApi fills them.
  CoordLabel->setText(qs(FormatCoordNum(rx, ry)));
}

void TWizardForm::updateProxyEdits() {
  // Disabled edits keep their text, and WizardPagesChanging stores it in every mode. A manual
  // proxy setup thus survives a switch to another mode and back.
  for (QLineEdit* e : {ProxyIp, ProxyPort, ProxyUser, ProxyPass})
    e->setEnabled(ProxyMode->checkedId() == 1);
}

void TWizardForm::showEvent(QShowEvent* e) {
  // Each showing starts at the first page. current_ has to be set before WizardPagesChange, which
  // compares it with the first and last visible page.
  current_ = Welcome;
  WizardPages->setCurrentIndex(Welcome);
  WizardPagesChange();
  updateProxyEdits();
  QDialog::showEvent(e);
}

// Goes to the nearest visible page in the direction of delta. With the service box unchecked, Next
// from tab 2 tries 3, finds it hidden and stops at 4; Previous from 4 returns to 2 in the same
// way.
void TWizardForm::Move(int delta) {
  int to = current_ + delta;
  while (to >= 0 && to < WizardPages->count() && !WizardPages->isTabVisible(to))
    to += delta;
  // Past either end there is no page to go to, so nothing is stored and the current page stays.
  if (to < 0 || to >= WizardPages->count())
    return;
  // Stores the old page while current_ still names it.
  WizardPagesChanging(current_);
  current_ = to;
  WizardPages->setCurrentIndex(to);
  WizardPagesChange();
}

void TWizardForm::WizardPagesChange() {
  // First and last are searched among the visible tabs, so OK takes the place of Next on the last
  // page the user can reach. With all seven tabs visible they are 0 and 6.
  int last = WizardPages->count() - 1;
  while (last > 0 && !WizardPages->isTabVisible(last))
    --last;
  int first = 0;
  while (first < last && !WizardPages->isTabVisible(first))
    ++first;
  OkButton->setVisible(current_ == last);
  NextButton->setVisible(current_ != last);
  NextButton->setEnabled(current_ != last);
  PrevButton->setEnabled(current_ != first);
  // Downloading finds needs both the service box checked and a known account. It is worked out
  // anew on each call because either can change on an earlier page. This also means that a box the
  // user cleared is checked again when the page is next entered.
  const bool finds = UseServiceCheck->isChecked() && !cfg_.gcliveuser.empty();
  DownFindsCheck->setEnabled(finds);
  DownFindsCheck->setChecked(finds);
  // The text belongs to a single connection attempt and should not greet a user who comes back to
  // the page.
  ApiResult->clear();
}

// Copies the widgets of the page being left into cfg_. Only the proxy and user pages have values
// to store here; for other pages the call does nothing.
void TWizardForm::WizardPagesChanging(int page) {
  if (page == Proxy) {
    cfg_.NoDown = OfflineCheck->isChecked();
    cfg_.proxyena = ProxyMode->checkedId();
    cfg_.proxyip = ss(ProxyIp->text());
    cfg_.proxyport = ss(ProxyPort->text());
    cfg_.proxyuser = ss(ProxyUser->text());
    cfg_.proxypass = ss(ProxyPass->text());
  } else if (page == UserInfo) {
    cfg_.gowner = ss(UserEdit->text());
    // These stay 0 without the hook, so any other coordinates then count as changed.
    double x = 0, y = 0;
    if (hooks_.currentRef)
      hooks_.currentRef(x, y);
    // An exact comparison will do, because LoadConfig read rx and ry through the same hook. They
    // differ once the user or ConnectApi has set a new position, and merely passing through the
    // page leaves the home entry alone.
    if (rx != x || ry != y) {
      const std::string name = _("HOME");
      // One entry is latitude, longitude and name, separated by single blanks.
      const std::string line = fltostr(rx) + " " + fltostr(ry) + " " + name;
      // The home position is the first entry: it is added to an empty list and otherwise replaced,
      // while later reference points stay untouched.
      if (cfg_.home.empty())
        cfg_.home.push_back(line);
      else
        cfg_.home.front() = line;
      if (hooks_.setRef)
        hooks_.setRef(rx, ry, name);
    }
  }
}

void TWizardForm::ConnectApi() {
  ApiResult->clear();
  BusyFrame1->Start();
  // Disabled until the call is over, so that a second click cannot start another login in the
  // meantime.
  ApiButton->setEnabled(false);
  // The destructor stops the indicator and enables the button again on every way out, including
  // the early return below.
  struct Restore {
    QPushButton* b;
    TBusyFrame* working;
    ~Restore() {
      working->Stop();
      b->setEnabled(true);
    }
  } restore{ApiButton, BusyFrame1};
  try {
    // Reading the account logs in when no valid token is stored.
    double lat = 0, lon = 0;
    if (ImportServices().GcLiveUpdateUserType(lat, lon)) {
      // A zero in either coordinate is taken to mean that the account has no home position, and
      // the present one stays. A position that is accepted only goes into rx and ry, so it is
      // stored when the user page is left.
      if (lat != 0 && lon != 0) {
        rx = lat;
        ry = lon;
        showCoords();
      }
      if (!cfg_.gcliveuser.empty())
        UserEdit->setText(QString::fromUtf8(cfg_.gcliveuser.c_str()));
    }
  } catch (const ServiceMissing&) {
    // The online services are not part of this build yet: say so, not what is missing inside.
    ApiResult->setText(tr_("Connecting to the Geocaching API is not available in this version yet."));
    // Returns at once, because the last statement would overwrite this message.
    return;
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
  ApiResult->setText(cfg_.gcliveuser.empty() ? tr_("Error with connecting. Try again later.")
                                             : tr_("OK, you are connected!"));
}

}  // namespace hx
