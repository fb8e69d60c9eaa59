/*
 * A separate window with small puzzle tools: text conversions, digit sums, and the distance and
 * azimuth between two points. The buttons of the first two tabs all lead to press, which picks the
 * function by the button's untranslated caption and writes to that tab's output. The coordinate
 * tab works through the ICoordEntry interface, so the program's own coordinate frame or the plain
 * one here can be plugged in. Setting either point recalculates both results.
 */
#include "services/gui/gctoolform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "gui/dialogsize.h"
#include "gui/guiutil.h"
#include "services/download/gctools.h"

namespace hx {
namespace {

// Lines are not wrapped, so line breaks on the screen are those of the text itself.
QPlainTextEdit* Memo() {
  auto* m = new QPlainTextEdit;
  m->setLineWrapMode(QPlainTextEdit::NoWrap);
  m->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return m;
}

// Two plain edits and "Set", for a window made without the program's coordinate frame.
class PlainCoordEntry : public ICoordEntry {
 public:
  // The box has no parent at first; the form takes it over when it adds widget() to its layout.
  // This object keeps plain pointers and does not delete the widgets.
  explicit PlainCoordEntry(const QString& title) : box_(new QGroupBox(title)) {
    auto* h = new QHBoxLayout(box_);
    lat_ = new QLineEdit(QStringLiteral("0"));
    lon_ = new QLineEdit(QStringLiteral("0"));
    auto* set = new QPushButton(tr_("Set"));
    h->addWidget(lat_);
    h->addWidget(lon_);
    h->addWidget(set);
    QObject::connect(set, &QPushButton::clicked, box_, [this] {
      // onSet is empty until the form assigns it, and calling an empty std::function would throw.
      if (onSet)
        onSet();
    });
  }
  QWidget* widget() override { return box_; }
  // Does not call onSet, so whoever sets coordinates from code must refresh the results too.
  void setCoord(const std::string& lat, const std::string& lon) override {
    lat_->setText(qs(lat));
    lon_->setText(qs(lon));
  }
  std::string lat() const override { return ss(lat_->text()); }
  std::string lon() const override { return ss(lon_->text()); }

 private:
  QGroupBox* box_;
  QLineEdit* lat_;
  QLineEdit* lon_;
};

}  // namespace

// The window has no parent and deletes itself on closing, so it must be created with new, and a
// pointer to it is dead after the close.
TGCToolForm::TGCToolForm(const CoordEntryFactory& factory) : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("GCToolForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(tr_("Geocaching tools"));
  // A window of its own, which the window manager would place where it finds room, partly off the screen.
  KeepOnScreen(this);
  auto* v = new QVBoxLayout(this);
  Pages = new QTabWidget;
  v->addWidget(Pages);

  // The in and out parameters are references to the form's own pointers: the call creates the two
  // edits and stores them there.
  auto page = [this](const char* caption, QPlainTextEdit*& in, QPlainTextEdit*& out,
                     std::initializer_list<const char*> buttons) {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    in = Memo();
    out = Memo();
    g->addWidget(new QLabel(tr_("Input:")), 0, 0);
    g->addWidget(in, 1, 0);
    g->addWidget(new QLabel(tr_("Output:")), 2, 0);
    g->addWidget(out, 3, 0);
    auto* b = new QVBoxLayout;
    // The caption has three uses: translated as the button's text, untranslated as its object name
    // and as the key for press. The captured pointer stays valid because the captions are string
    // literals.
    for (const char* c : buttons) {
      auto* button = new QPushButton(tr_(c));
      button->setObjectName(QString::fromLatin1(c));
      connect(button, &QPushButton::clicked, this, [this, c] { press(QString::fromLatin1(c)); });
      b->addWidget(button);
    }
    b->addStretch();
    // Spans all four rows, so the buttons stand beside both the input and the output.
    g->addLayout(b, 0, 1, 4, 1);
    Pages->addTab(w, tr_(caption));
  };
  // Mind the order: on this tab Memo2 is the input and Memo1 the output, while on the next one
  // Memo3 is the input and Memo4 the output.
  page("String", Memo2, Memo1, {"ROT13", "Reverse", "Sum ABC", "Vanity num", "Sum ASCII", "Caesar"});
  page("Number", Memo3, Memo4, {"Digital Root", "Digit sum"});

  auto* coords = new QWidget;
  auto* cv = new QVBoxLayout(coords);
  // An empty factory selects the plain entry; otherwise the caller's factory makes both points.
  const auto make = [&factory](const char* title) -> std::unique_ptr<ICoordEntry> {
    if (factory)
      return factory(tr_(title));
    return std::make_unique<PlainCoordEntry>(tr_(title));
  };
  CoordFrame1 = make("First point");
  CoordFrame2 = make("Second point");
  for (ICoordEntry* e : {CoordFrame1.get(), CoordFrame2.get()}) {
    e->onSet = [this] { UpdateDistance(); };
    cv->addWidget(e->widget());
  }
  auto* results = new QGridLayout;
  DistanceLabel = new QLabel;
  AzimuthLabel = new QLabel;
  results->addWidget(new QLabel(tr_("Distance:")), 0, 0);
  results->addWidget(DistanceLabel, 0, 1);
  results->addWidget(new QLabel(tr_("Azimuth:")), 1, 0);
  results->addWidget(AzimuthLabel, 1, 1);
  cv->addLayout(results);
  cv->addStretch();
  Pages->addTab(coords, tr_("Coordinates"));
  // Needs both entries and both result labels, so it comes last.
  SetCoord("0", "0");
}

TGCToolForm::~TGCToolForm() = default;

// Both points get the same coordinates, as a common start from which the user changes one.
void TGCToolForm::SetCoord(const std::string& lat, const std::string& lon) {
  CoordFrame1->setCoord(lat, lon);
  CoordFrame2->setCoord(lat, lon);
  UpdateDistance();
}

// The coordinates are passed on as typed; reading them is left to the two text functions.
void TGCToolForm::UpdateDistance() {
  const std::string x1 = CoordFrame1->lat(), y1 = CoordFrame1->lon();
  const std::string x2 = CoordFrame2->lat(), y2 = CoordFrame2->lon();
  DistanceLabel->setText(qs(DistanceText(x1, y1, x2, y2)));
  AzimuthLabel->setText(qs(AzimuthText(x1, y1, x2, y2)));
}

// Appends a new paragraph, so earlier results stay above it.
void TGCToolForm::add(QPlainTextEdit* output, const std::string& text) {
  output->appendPlainText(qs(text));
}

// The keys must match the captions given to page() letter for letter: a caption changed in one
// place only makes its button do nothing. Both inputs are read at each press, but the string tools
// use s and the number tools n. Caesar replaces the output text, while the others append to it.
void TGCToolForm::press(const QString& caption) {
  const std::string s = ss(Memo2->toPlainText());
  const std::string n = ss(Memo3->toPlainText());
  if (caption == QLatin1String("ROT13"))
    add(Memo1, Rot13String(s));
  else if (caption == QLatin1String("Reverse"))
    add(Memo1, ReverseStringUni(s));
  else if (caption == QLatin1String("Sum ABC"))
    add(Memo1, SumABC(s));
  else if (caption == QLatin1String("Vanity num"))
    add(Memo1, VanityNum(s));
  else if (caption == QLatin1String("Sum ASCII"))
    add(Memo1, SumASCII(s));
  else if (caption == QLatin1String("Caesar"))
    Memo1->setPlainText(qs(CaesarText(s)));
  else if (caption == QLatin1String("Digital Root"))
    add(Memo4, DigitalRoot(n));
  else if (caption == QLatin1String("Digit sum"))
    add(Memo4, DigitSum(n));
}

}  // namespace hx
