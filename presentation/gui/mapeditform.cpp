/*
 * Runs the map editor's page in an embedded browser as a modal dialog. Each operation first has
 * model_ prepare the page and return its texts; show then loads the page from the local server and
 * waits for OK or Cancel. Edited values are read from model_, not from the browser, and only after
 * result 1. Hiding the window remembers the map type and unloads the page.
 */
#include "presentation/gui/mapeditform.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/util/i18n.h"
#include "gui/guiutil.h"
#include "presentation/gui/webview.h"
#include "presentation/server/localserver.h"

namespace hx {

TMapEditForm::TMapEditForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("MapEditor"));
  resize(760, 560);
  Label2 = new QLabel(this);
  QFont italic = Label2->font();
  italic.setItalic(true);
  Label2->setFont(italic);
  EmbeddedWB1 = WebViews().CreateBrowser(this);
  EmbeddedWB1->setContextMenuPolicy(Qt::NoContextMenu);
  EmbeddedWB1->setAcceptDrops(false);
  Label1 = new QLabel(this);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  // QLabel has no signal for a double click, so eventFilter watches for it.
  Label1->installEventFilter(this);
  auto* buttons = new QDialogButtonBox(this);
  Button1 = buttons->addButton(QString::fromUtf8(_("OK")), QDialogButtonBox::AcceptRole);
  Button2 = buttons->addButton(QString::fromUtf8(_("Cancel")), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label2);
  layout->addWidget(EmbeddedWB1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Label1, 1);
  bottom->addWidget(buttons);
  layout->addLayout(bottom);
  // The model reports status through this callback, which holds this and uses Label1; the
  // destructor has to clear it.
  model_.onStatus = [this](const std::string& status) { Label1->setText(qs(status)); };
}

TMapEditForm::~TMapEditForm() {
  // Cleared while the labels still exist, so that no late status from the model reaches a window
  // being taken down.
  model_.onStatus = nullptr;
}

void TMapEditForm::Open(const TMapEditModel::TTexts& texts) {
  setWindowTitle(texts.caption.empty() ? QStringLiteral("MapEditor") : qs(texts.caption));
  Label2->setText(qs(texts.instruction));
  Label1->setText(qs(texts.status));
  // The tiles come through the proxy the settings name now.
  ApplyWebProxy(ConfigRec());
  // The port is asked for at each load and not kept. The model must have been prepared by now, as
  // PageUrl comes from it.
  WebViews().Load(EmbeddedWB1, QUrl(qs(model_.PageUrl(LocalServerPort()))));
}

int TMapEditForm::show(const TMapEditModel::TTexts& texts) {
  // A window that is not shown counts as Cancel, so callers leave their arguments as they were.
  if (NotShownUnattended(texts.caption.empty() ? "MapEditor" : texts.caption))
    return 2;
  Open(texts);
  Button2->setEnabled(true);
  return exec() == QDialog::Accepted ? 1 : 2;
}

int TMapEditForm::EditPoint(long double& lat, long double& lon) {
  // The argument is evaluated first: the model has the start point before show loads the page.
  const int r = show(model_.EditPoint(lat, lon));
  if (r == 1) {
    // In the model, pointx is the latitude and pointy the longitude.
    lat = model_.pointx();
    lon = model_.pointy();
  }
  return r;
}

// Shows the page; on OK the page's shape (when it reported one) replaces the list.
int TMapEditForm::showFor(const TMapEditModel::TTexts& texts, TCoordList& list) {
  const int r = show(texts);
  if (r == 1)
    model_.PolyDataToList(list);
  return r;
}

int TMapEditForm::EditMarkers(TCoordList& points) {
  // The list serves twice: it fills the model before the window opens, and takes the edited shape
  // after OK.
  return showFor(model_.EditMarkers(points), points);
}

int TMapEditForm::EditPolygon(TCoordList& polygon) {
  return showFor(model_.EditPolygon(polygon), polygon);
}

int TMapEditForm::EditPolyline(TCoordList& route) {
  return showFor(model_.EditPolyline(route), route);
}

int TMapEditForm::NewMarkers(long double lat, long double lon) {
  // There is no list from the caller to fill, so the shape goes to model_.CoordList, which the
  // caller reaches through model().
  return showFor(model_.NewMarkers(lat, lon), model_.CoordList);
}

int TMapEditForm::NewPolygon(long double lat, long double lon) {
  return showFor(model_.NewPolygon(lat, lon), model_.CoordList);
}

int TMapEditForm::NewPolyline(long double lat, long double lon) {
  return showFor(model_.NewPolyline(lat, lon), model_.CoordList);
}

int TMapEditForm::PreviewMarkers(const TCoordList& points) {
  // The previews go straight to show: nothing is copied back, even after OK.
  return show(model_.PreviewMarkers(points));
}

int TMapEditForm::PreviewPolygon(const TCoordList& polygon) {
  return show(model_.PreviewPolygon(polygon));
}

int TMapEditForm::PreviewPolyline(const TCoordList& route) {
  return show(model_.PreviewPolyline(route));
}

int TMapEditForm::PreviewCache(const std::string& title, const std::string& bounds,
                               const std::string& entries) {
  return show(model_.PreviewCache(title, bounds, entries));
}

// OK and Cancel both hide the window, so this runs before exec returns in show. The results are
// still there afterwards because they are read from model_.
void TMapEditForm::hideEvent(QHideEvent* event) {
  // The next page opens with the map type used last.
  ConfigRec().maptypeid = model_.MapTypeId();
  // A blank page replaces the editor, which would otherwise go on running in the hidden browser.
  WebViews().Load(EmbeddedWB1, QUrl(QStringLiteral("about:blank")));
  QDialog::hideEvent(event);
}

bool TMapEditForm::eventFilter(QObject* watched, QEvent* event) {
  // A double click on the status line opens the local server's root page in place of the editor.
  // The event is still passed on to the base class.
  if (watched == Label1 && event->type() == QEvent::MouseButtonDblClick)
    WebViews().Load(EmbeddedWB1, QUrl(QStringLiteral("http://localhost:%1/").arg(LocalServerPort())));
  return QDialog::eventFilter(watched, event);
}

}  // namespace hx
