/*
 * Gives a form designer its knowledge of the supported control classes and draws them with Qt
 * widgets. One table, built once and then only read, holds each class's properties with their
 * types and allowed values; lookups, default texts and the parsing of typed text rest on it. Typed
 * text becomes a FormValue through ParsePropertyText and is shown again through PropertyText. A
 * widget comes from CreateDesignWidget and takes its appearance from a FormObject in Look, which
 * can be repeated after each change. Both must get the same class name, because Look relies on the
 * widget type and inner children that creation chose.
 */
#include "scripting/gui/designclasses.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <map>
#include <stdexcept>

#include "core/util/textutil.h"

namespace hx::scriptgui {

using forms::FormObject;
using forms::FormProperty;
using forms::FormValue;
using Kind = FormValue::Kind;

namespace {

using P = PropType;

// Order matters in these lists: DefaultPropertyText takes the first entry as the default, so a new
// value belongs behind the first one. Exceptions such as a panel's taCenter are coded there.
const std::vector<std::string> kAlign = {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"};
const std::vector<std::string> kAlignment = {"taLeftJustify", "taRightJustify", "taCenter"};
const std::vector<std::string> kBevel = {"bvNone", "bvLowered", "bvRaised", "bvSpace"};
// Shared by TPanel, whose default is the first entry, and TScrollBox, for which
// DefaultPropertyText answers bsSingle instead.
const std::vector<std::string> kBorder = {"bsNone", "bsSingle"};

// TTabSheet is the one class in the table that leaves these four out; NewControlProperties and
// Look skip position and size for it to match.
std::vector<PropDef> geometry() {
  return {{"Left", P::Int, {}}, {"Top", P::Int, {}}, {"Width", P::Int, {}}, {"Height", P::Int, {}}};
}

// With color false the class offers no Color property, so FindProperty returns null for it. The
// dotted font names are plain flat keys here, matched as a whole like any other name.
std::vector<PropDef> common(bool color = true) {
  std::vector<PropDef> v = {{"Align", P::Enum, kAlign}, {"Enabled", P::Bool, {}},  {"Visible", P::Bool, {}},
                            {"Hint", P::String, {}},    {"ShowHint", P::Bool, {}}, {"Tag", P::Int, {}}};
  if (color)
    v.push_back({"Color", P::Color, {}});
  v.push_back({"Font.Color", P::Color, {}});
  v.push_back({"Font.Name", P::String, {}});
  v.push_back({"Font.Height", P::Int, {}});
  return v;
}

// Events are ordinary properties of type Event whose value is an identifier. The five mouse events
// come first, then the class's own in the order given; extra is taken by value so that its strings
// can be moved out.
std::vector<PropDef> events(std::vector<std::string> extra = {}) {
  std::vector<PropDef> v;
  for (const char* e : {"OnClick", "OnDblClick", "OnMouseDown", "OnMouseUp", "OnMouseMove"})
    v.push_back({e, P::Event, {}});
  for (std::string& e : extra)
    v.push_back({std::move(e), P::Event, {}});
  return v;
}

// Keeps the order of the parts, and so the order in which ClassProperties lists them. Names are
// not compared: a property present in two parts would be listed twice, and FindProperty would find
// the first.
std::vector<PropDef> join(std::initializer_list<std::vector<PropDef>> parts) {
  std::vector<PropDef> v;
  for (const auto& p : parts)
    v.insert(v.end(), p.begin(), p.end());
  return v;
}

// The key is the exact class name. ActivePage and PageControl have type Event although they name
// another component: that type stores an unchecked identifier, which suits such a reference too. A
// new class also needs entries in newSizes, DesignClasses and a palette page, and a branch in
// CreateDesignWidget unless a plain QWidget will do.
const std::map<std::string, std::vector<PropDef>>& classTable() {
  // Filled on the first call, which copies kAlign and the other lists above; that call must
  // therefore come after this file's globals were initialised.
  static const std::map<std::string, std::vector<PropDef>> table = {
      {"TLabel", join({geometry(),
                       {{"Caption", P::String, {}},
                        {"Alignment", P::Enum, kAlignment},
                        {"AutoSize", P::Bool, {}},
                        {"Layout", P::Enum, {"tlTop", "tlCenter", "tlBottom"}},
                        {"Transparent", P::Bool, {}},
                        {"WordWrap", P::Bool, {}}},
                       common(),
                       events()})},
      {"TEdit", join({geometry(),
                      {{"Text", P::String, {}},
                       {"CharCase", P::Enum, {"ecNormal", "ecUpperCase", "ecLowerCase"}},
                       {"MaxLength", P::Int, {}},
                       {"PasswordChar", P::String, {}},
                       {"ReadOnly", P::Bool, {}},
                       {"TabOrder", P::Int, {}}},
                      common(),
                      events({"OnChange", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress"})})},
      {"TMemo", join({geometry(),
                      {{"Lines.Strings", P::Strings, {}},
                       {"ReadOnly", P::Bool, {}},
                       {"ScrollBars", P::Enum, {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}},
                       {"WantReturns", P::Bool, {}},
                       {"WantTabs", P::Bool, {}},
                       {"WordWrap", P::Bool, {}},
                       {"TabOrder", P::Int, {}}},
                      common(),
                      events({"OnChange", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress"})})},
      {"TButton", join({geometry(),
                        {{"Caption", P::String, {}},
                         {"Cancel", P::Bool, {}},
                         {"Default", P::Bool, {}},
                         {"ModalResult", P::Int, {}},
                         {"TabOrder", P::Int, {}}},
                        common(false),
                        events({"OnEnter", "OnExit"})})},
      {"TCheckBox", join({geometry(),
                          {{"Caption", P::String, {}},
                           {"AllowGrayed", P::Bool, {}},
                           {"Checked", P::Bool, {}},
                           {"State", P::Enum, {"cbUnchecked", "cbChecked", "cbGrayed"}},
                           {"TabOrder", P::Int, {}}},
                          common(),
                          events({"OnEnter", "OnExit"})})},
      {"TRadioButton", join({geometry(),
                             {{"Caption", P::String, {}}, {"Checked", P::Bool, {}}, {"TabOrder", P::Int, {}}},
                             common(),
                             events({"OnEnter", "OnExit"})})},
      {"TListBox", join({geometry(),
                         {{"Items.Strings", P::Strings, {}},
                          {"Columns", P::Int, {}},
                          {"ItemHeight", P::Int, {}},
                          {"MultiSelect", P::Bool, {}},
                          {"Sorted", P::Bool, {}},
                          {"TabOrder", P::Int, {}}},
                         common(),
                         events({"OnEnter", "OnExit", "OnKeyDown", "OnKeyPress"})})},
      {"TComboBox",
       join({geometry(),
             {{"Style",
               P::Enum,
               {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"}},
              {"Text", P::String, {}},
              {"Items.Strings", P::Strings, {}},
              {"ItemIndex", P::Int, {}},
              {"DropDownCount", P::Int, {}},
              {"MaxLength", P::Int, {}},
              {"Sorted", P::Bool, {}},
              {"TabOrder", P::Int, {}}},
             common(),
             events({"OnChange", "OnDropDown", "OnSelect", "OnEnter", "OnExit"})})},
      {"TScrollBar", join({geometry(),
                           {{"Kind", P::Enum, {"sbHorizontal", "sbVertical"}},
                            {"Min", P::Int, {}},
                            {"Max", P::Int, {}},
                            {"Position", P::Int, {}},
                            {"PageSize", P::Int, {}},
                            {"SmallChange", P::Int, {}},
                            {"LargeChange", P::Int, {}},
                            {"TabOrder", P::Int, {}}},
                           common(false),
                           {{"OnChange", P::Event, {}}, {"OnScroll", P::Event, {}}}})},
      {"TScrollBox",
       join({geometry(),
             {{"AutoScroll", P::Bool, {}}, {"BorderStyle", P::Enum, kBorder}, {"TabOrder", P::Int, {}}},
             common(),
             events()})},
      {"TGroupBox",
       join({geometry(), {{"Caption", P::String, {}}, {"TabOrder", P::Int, {}}}, common(), events()})},
      {"TRadioGroup", join({geometry(),
                            {{"Caption", P::String, {}},
                             {"Columns", P::Int, {}},
                             {"ItemIndex", P::Int, {}},
                             {"Items.Strings", P::Strings, {}},
                             {"TabOrder", P::Int, {}}},
                            common(),
                            events()})},
      {"TPanel", join({geometry(),
                       {{"Caption", P::String, {}},
                        {"Alignment", P::Enum, kAlignment},
                        {"BevelInner", P::Enum, kBevel},
                        {"BevelOuter", P::Enum, kBevel},
                        {"BevelWidth", P::Int, {}},
                        {"BorderStyle", P::Enum, kBorder},
                        {"TabOrder", P::Int, {}}},
                       common(),
                       events()})},
      {"TBitBtn", join({geometry(),
                        {{"Caption", P::String, {}},
                         {"Glyph.Data", P::Bitmap, {}},
                         {"Kind",
                          P::Enum,
                          {"bkCustom", "bkOK", "bkCancel", "bkHelp", "bkYes", "bkNo", "bkClose", "bkAbort",
                           "bkRetry", "bkIgnore", "bkAll"}},
                         {"Layout", P::Enum, {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"}},
                         {"ModalResult", P::Int, {}},
                         {"NumGlyphs", P::Int, {}},
                         {"TabOrder", P::Int, {}}},
                        common(false),
                        events({"OnEnter", "OnExit"})})},
      {"TSpeedButton", join({geometry(),
                             {{"Caption", P::String, {}},
                              {"Glyph.Data", P::Bitmap, {}},
                              {"AllowAllUp", P::Bool, {}},
                              {"Down", P::Bool, {}},
                              {"Flat", P::Bool, {}},
                              {"GroupIndex", P::Int, {}},
                              {"NumGlyphs", P::Int, {}}},
                             common(false),
                             events()})},
      {"TShape",
       join({geometry(),
             {{"Shape",
               P::Enum,
               {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"}},
              {"Brush.Color", P::Color, {}},
              {"Pen.Color", P::Color, {}},
              {"Pen.Width", P::Int, {}}},
             common(false),
             events()})},
      {"TBevel",
       join({geometry(),
             {{"Shape",
               P::Enum,
               {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"}},
              {"Style", P::Enum, {"bsLowered", "bsRaised"}}},
             common(false)})},
      {"TImage", join({geometry(),
                       {{"Picture.Data", P::Picture, {}},
                        {"AutoSize", P::Bool, {}},
                        {"Center", P::Bool, {}},
                        {"Proportional", P::Bool, {}},
                        {"Stretch", P::Bool, {}},
                        {"Transparent", P::Bool, {}}},
                       common(false),
                       events()})},
      {"TPageControl", join({geometry(),
                             {{"ActivePage", P::Event, {}},
                              {"MultiLine", P::Bool, {}},
                              {"TabPosition", P::Enum, {"tpTop", "tpBottom", "tpLeft", "tpRight"}},
                              {"TabOrder", P::Int, {}}},
                             common(false),
                             {{"OnChange", P::Event, {}}, {"OnChanging", P::Event, {}}}})},
      {"TTabSheet", join({{{"Caption", P::String, {}},
                           {"PageControl", P::Event, {}},
                           {"ImageIndex", P::Int, {}},
                           {"TabVisible", P::Bool, {}}},
                          common(false),
                          {{"OnShow", P::Event, {}}, {"OnHide", P::Event, {}}}})},
      {"TProgressBar", join({geometry(),
                             {{"Min", P::Int, {}},
                              {"Max", P::Int, {}},
                              {"Orientation", P::Enum, {"pbHorizontal", "pbVertical"}},
                              {"Position", P::Int, {}},
                              {"Smooth", P::Bool, {}},
                              {"Step", P::Int, {}}},
                             common(false)})},
      {"TDateTimePicker", join({geometry(),
                                {{"Date", P::Float, {}},
                                 {"Time", P::Float, {}},
                                 {"Checked", P::Bool, {}},
                                 {"DateFormat", P::Enum, {"dfShort", "dfLong"}},
                                 {"Kind", P::Enum, {"dtkDate", "dtkTime"}},
                                 {"ShowCheckbox", P::Bool, {}},
                                 {"TabOrder", P::Int, {}}},
                                common(),
                                {{"OnChange", P::Event, {}}, {"OnCloseUp", P::Event, {}}}})},
      {"TMonthCalendar", join({geometry(),
                               {{"Date", P::Float, {}},
                                {"MultiSelect", P::Bool, {}},
                                {"WeekNumbers", P::Bool, {}},
                                {"TabOrder", P::Int, {}}},
                               common(),
                               events({"OnGetMonthInfo"})})},
      {"THtmlViewer", join({geometry(),
                            {{"DefBackground", P::Color, {}},
                             {"DefFontColor", P::Color, {}},
                             {"DefFontName", P::String, {}},
                             {"DefFontSize", P::Int, {}},
                             {"BorderStyle", P::Enum, {"htFocused", "htNone", "htSingle"}},
                             {"ScrollBars", P::Enum, {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"}},
                             {"TabOrder", P::Int, {}}},
                            common(false),
                            {{"OnHotSpotClick", P::Event, {}}, {"OnFilenameExpanded", P::Event, {}}}})},
  };
  return table;
}

// Width and height in pixels, used for a new control and for one whose properties name no size.
struct NewSize {
  int width, height;
};
// TTabSheet has no entry, so callers test for it before they use at(), which throws
// std::out_of_range for a missing class.
const std::map<std::string, NewSize>& newSizes() {
  static const std::map<std::string, NewSize> sizes = {
      {"TLabel", {31, 13}},           {"TEdit", {121, 21}},        {"TMemo", {185, 89}},
      {"TButton", {75, 25}},          {"TCheckBox", {97, 17}},     {"TRadioButton", {113, 17}},
      {"TListBox", {121, 97}},        {"TComboBox", {145, 21}},    {"TScrollBar", {121, 17}},
      {"TScrollBox", {185, 41}},      {"TGroupBox", {185, 105}},   {"TRadioGroup", {185, 105}},
      {"TPanel", {185, 41}},          {"TBitBtn", {75, 25}},       {"TSpeedButton", {23, 22}},
      {"TShape", {65, 65}},           {"TBevel", {50, 50}},        {"TImage", {105, 105}},
      {"TPageControl", {289, 193}},   {"TProgressBar", {150, 17}}, {"TDateTimePicker", {186, 21}},
      {"TMonthCalendar", {225, 160}}, {"THtmlViewer", {150, 150}},
  };
  return sizes;
}

const FormValue* find(const FormObject& o, const char* name) {
  return o.Find(name);
}
// A missing property and one of another kind both give def, so callers need no check of their own.
// The same holds for boolOf, while textOf and linesOf give an empty result.
int intOf(const FormObject& o, const char* name, int def) {
  const FormValue* v = find(o, name);
  return v && v->kind == Kind::Integer ? static_cast<int>(v->integer) : def;
}
// Booleans are stored as the identifiers True and False; an identifier other than True counts as
// false, not as def.
bool boolOf(const FormObject& o, const char* name, bool def) {
  const FormValue* v = find(o, name);
  return v && v->kind == Kind::Identifier ? SameText(v->text, "True") : def;
}
// The stored bytes are read as UTF-8.
QString textOf(const FormObject& o, const char* name) {
  const FormValue* v = find(o, name);
  return v && v->kind == Kind::String ? QString::fromStdString(v->text) : QString();
}
// The items' own kind is not checked; each contributes its text.
QStringList linesOf(const FormObject& o, const char* name) {
  QStringList lines;
  if (const FormValue* v = find(o, name); v && v->kind == Kind::List)
    for (const FormValue& item : v->list)
      lines << QString::fromStdString(item.text);
  return lines;
}

// A picture's image from its written data: the class name, for bitmaps and JPEG pictures the length, then
// the file's bytes; a glyph's data has no class name.
QImage imageOf(const std::string& data, bool named) {
  // Example: a picture with the 7-letter class name TBitmap starts with the byte 7, so at becomes
  // 8. With a 100-byte file behind the length the data has 112 bytes, the length reads 100 = 112 -
  // 8 - 4, and at moves on to 12, where the file starts.
  size_t at = 0;
  if (named) {
    if (data.empty())
      return {};
    // The name is stored with its length in the first byte, hence 1 plus that length. The cast
    // keeps lengths above 127 from turning negative where char is signed.
    at = 1 + static_cast<unsigned char>(data[0]);
  }
  // Checked before the subtraction below: the sizes are unsigned, and size - at - 4 would wrap
  // around for shorter data.
  if (data.size() >= at + 4) {
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + at);
    // Little-endian, lowest byte first. The top byte is widened to unsigned before the shift, as a
    // value of 128 or more would not fit a signed int.
    const uint32_t n = b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    // The four bytes count as a length only when they match exactly what follows. Otherwise they
    // belong to the file itself and stay, which covers pictures written without a length.
    if (n == data.size() - at - 4)
      at += 4;
  }
  // A name length that points beyond the data ends here with a null image.
  if (at > data.size())
    return {};
  // Qt recognises the format from the file's first bytes and returns a null image for data it
  // cannot read; callers then show no picture.
  return QImage::fromData(QByteArray(data.data() + at, static_cast<qsizetype>(data.size() - at)));
}

// The shape and bevel draw themselves.
class PaintedControl : public QWidget {
 public:
  // The class name picks the branch in paintEvent and stays fixed for the widget's life. Having no
  // Q_OBJECT macro, the class is found in Look by dynamic_cast rather than qobject_cast.
  PaintedControl(std::string cls, QWidget* parent) : QWidget(parent), cls_(std::move(cls)) {}
  // A copy of the designed object that Look replaces before asking for a repaint. Until then it
  // carries no properties set here, and painting uses the defaults below.
  FormObject control;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // An outline drawn with a 1-pixel pen reaches one pixel past the rectangle's width and height,
    // so without this the right and bottom lines would fall outside the widget.
    QRect r = rect().adjusted(0, 0, -1, -1);
    if (cls_ == "TShape") {
      const FormValue* brush = control.Find("Brush.Color");
      const FormValue* pen = control.Find("Pen.Color");
      p.setBrush(brush ? DesignColor(*brush) : QColor(Qt::white));
      // A pen width of 0 or less is drawn as 1.
      p.setPen(
          QPen(pen ? DesignColor(*pen) : QColor(Qt::black), std::max(1, intOf(control, "Pen.Width", 1))));
      const FormValue* shape = control.Find("Shape");
      const std::string s = shape ? shape->text : "stRectangle";
      // The equal-sided shapes use the shorter side, centred in the longer direction. Example: a
      // 65 by 41 widget leaves r at 64 by 40, so side is 40 and the square starts at x = (64 - 40)
      // / 2 = 12, y = 0.
      if (s == "stSquare" || s == "stCircle" || s == "stRoundSquare") {
        const int side = std::min(r.width(), r.height());
        r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
      }
      if (s == "stEllipse" || s == "stCircle")
        p.drawEllipse(r);
      else if (s == "stRoundRect" || s == "stRoundSquare")
        p.drawRoundedRect(r, 8, 8);
      else
        p.drawRect(r);
    } else {  // TBevel
      // A bevel is shown as a dashed box whatever its Shape and Style say.
      p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
      p.drawRect(r);
    }
  }

 private:
  std::string cls_;
};

}  // namespace

// Holds the same 24 names as classTable, kept by hand; a class added to one must be added to the
// other, or IsDesignClass and this list disagree.
const std::vector<std::string>& DesignClasses() {
  static const std::vector<std::string> classes = {
      "TLabel",       "TEdit",     "TMemo",        "TButton",         "TCheckBox",      "TRadioButton",
      "TListBox",     "TComboBox", "TScrollBar",   "TScrollBox",      "TGroupBox",      "TRadioGroup",
      "TPanel",       "TBitBtn",   "TSpeedButton", "TShape",          "TBevel",         "TImage",
      "TPageControl", "TTabSheet", "TProgressBar", "TDateTimePicker", "TMonthCalendar", "THtmlViewer"};
  return classes;
}

// Page 0 is the first list and any other number gives the second. Between them they hold the
// design classes except TTabSheet, so a tab sheet has to be created by some other way than the
// palette.
const std::vector<std::string>& PalettePage(int page) {
  static const std::vector<std::string> standard = {"TLabel",     "TEdit",        "TMemo",       "TButton",
                                                    "TCheckBox",  "TRadioButton", "TListBox",    "TComboBox",
                                                    "TScrollBar", "TGroupBox",    "TRadioGroup", "TPanel"};
  static const std::vector<std::string> additional = {
      "TBitBtn",      "TSpeedButton",    "TShape",         "TBevel",      "TImage",    "TPageControl",
      "TProgressBar", "TDateTimePicker", "TMonthCalendar", "THtmlViewer", "TScrollBox"};
  return page == 0 ? standard : additional;
}

// Compares the exact spelling, as do the other lookups by class name here, while property names go
// through SameText.
bool IsDesignClass(const std::string& className) {
  return classTable().count(className) > 0;
}

// An unknown class gives a shared empty list rather than an error. The reference stays valid until
// the program ends, as neither the table nor the empty list changes.
const std::vector<PropDef>& ClassProperties(const std::string& className) {
  static const std::vector<PropDef> none;
  auto it = classTable().find(className);
  return it == classTable().end() ? none : it->second;
}

// The pointer leads into the static table: callers may keep it but must not free it. Null means
// that the class or the property is unknown.
const PropDef* FindProperty(const std::string& className, const std::string& name) {
  for (const PropDef& d : ClassProperties(className))
    if (SameText(d.name, name))
      return &d;
  return nullptr;
}

// Gives the text for a property that the object does not hold. Enumerations and booleans have one;
// for the other types, and for unknown names, the result is empty, which therefore does not mean a
// value of 0.
std::string DefaultPropertyText(const std::string& className, const std::string& name) {
  const PropDef* def = FindProperty(className, name);
  // The exceptions come first, then the first listed value. Example: Shape of a TShape gives
  // stRectangle, the shape paintEvent also draws when none is set.
  if (def && def->type == PropType::Enum && !def->values.empty()) {
    // As the controls start when a file names no value (controls.h).
    if (className == "TPanel" && SameText(name, "Alignment"))
      return "taCenter";
    if (className == "TPanel" && SameText(name, "BevelOuter"))
      return "bvRaised";
    if (className == "TScrollBox" && SameText(name, "BorderStyle"))
      return "bsSingle";
    return def->values.front();
  }
  if (!def || def->type != PropType::Bool)
    return {};
  // Names the booleans that start as True; the rest are False. AutoSize depends on the class: True
  // for a TLabel, False for a TImage.
  const bool on = SameText(name, "Enabled") || SameText(name, "Visible") || SameText(name, "TabVisible") ||
                  SameText(name, "WantReturns") || (className == "TLabel" && SameText(name, "AutoSize")) ||
                  (className == "TScrollBox" && SameText(name, "AutoScroll"));
  return on ? "True" : "False";
}

// TPageControl is left out because controls go on its TTabSheet pages, and TRadioGroup because
// Look makes its buttons from Items.Strings. For a class accepted here, ChildHost gives the widget
// that takes the children.
bool AcceptsControls(const std::string& className) {
  return className == "TPanel" || className == "TGroupBox" || className == "TScrollBox" ||
         className == "TTabSheet";
}

// TButton becomes Button. A lone T is kept, so the stem of a non-empty name is never empty.
std::string NameStem(const std::string& className) {
  return className.size() > 1 && className[0] == 'T' ? className.substr(1) : className;
}

// Example: a TLabel named Label1 at 8, 16 gets Left 8, Top 16, Width 31, Height 13 and the caption
// Label1. A TTabSheet gets a caption alone. Other classes must have an entry in newSizes, or at()
// throws std::out_of_range.
std::vector<FormProperty> NewControlProperties(const std::string& className, const std::string& name,
                                               int left, int top) {
  std::vector<FormProperty> props;
  // The kind is left alone, so this relies on a fresh FormValue being an Integer, as the integer
  // cases of ParsePropertyText do.
  auto integer = [](int v) {
    FormValue f;
    f.integer = v;
    return f;
  };
  auto text = [&](Kind kind) {
    FormValue f;
    f.kind = kind;
    f.text = name;
    return f;
  };
  if (className != "TTabSheet") {
    const NewSize size = newSizes().at(className);
    props = {{"Left", integer(left)},
             {"Top", integer(top)},
             {"Width", integer(size.width)},
             {"Height", integer(size.height)}};
  }
  // The controls whose caption or text starts as their name.
  static const char* const captioned[] = {"TLabel",      "TButton", "TCheckBox", "TRadioButton", "TGroupBox",
                                          "TRadioGroup", "TPanel",  "TBitBtn",   "TTabSheet"};
  for (const char* c : captioned)
    if (className == c)
      props.push_back({"Caption", text(Kind::String)});
  if (className == "TEdit" || className == "TComboBox")
    props.push_back({"Text", text(Kind::String)});
  // A memo has no single text property, so its name becomes the first and only line of the list.
  if (className == "TMemo") {
    FormValue lines;
    lines.kind = Kind::List;
    lines.list.push_back(text(Kind::String));
    props.push_back({"Lines.Strings", lines});
  }
  return props;
}

// Turns typed text into a value of the property's type or throws std::runtime_error with a message
// that quotes the text as typed, so the caller can keep the old value. Surrounding blanks are
// dropped for numbers, booleans, enumerations, colors and identifiers, but kept in strings, lists
// and binary data, where they are content.
FormValue ParsePropertyText(const PropDef& def, const std::string& text) {
  FormValue v;
  const std::string t = Trim(text);
  switch (def.type) {
    case P::Int: {
      int64_t n = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      // from_chars stops at the first character that does not fit, so the end must be checked too:
      // 12px would otherwise pass as 12. Reading into 64 bits lets a value such as 3000000000 be
      // parsed first and then refused by the range test.
      if (t.empty() || ec != std::errc() || end != t.data() + t.size() || n < INT32_MIN || n > INT32_MAX)
        throw std::runtime_error("'" + text + "' is not a valid integer value");
      v.integer = n;
      return v;
    }
    case P::Float: {
      v.kind = Kind::Float;
      // from_chars ignores the locale: the decimal separator is a point on every system, so 1,5
      // stops at the comma and is refused.
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v.number);
      if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        throw std::runtime_error("'" + text + "' is not a valid floating point value");
      return v;
    }
    case P::Bool:
      if (!SameText(t, "True") && !SameText(t, "False"))
        throw std::runtime_error("'" + text + "' is not a valid boolean value");
      v.kind = Kind::Identifier;
      // Stored in one fixed spelling, whichever one was typed.
      v.text = SameText(t, "True") ? "True" : "False";
      return v;
    case P::Enum:
      for (const std::string& e : def.values)
        if (SameText(e, t)) {
          // The table's spelling is stored, not the typed one, because paintEvent and Look compare
          // such names exactly.
          v.kind = Kind::Identifier;
          v.text = e;
          return v;
        }
      throw std::runtime_error("Invalid property value: " + text);
    case P::Color: {
      int64_t n = 0;
      // A decimal number is tried first, then a name. Example: 255 is stored as an integer, which
      // DesignColor shows as red, while clRed stays an identifier.
      if (auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
          !t.empty() && ec == std::errc() && end == t.data() + t.size()) {
        v.integer = n;
        return v;
      }
      // A name needs the prefix and at least one more character. It is not looked up here, so a
      // color that DesignColor has no value for can still be stored by name.
      if (t.size() < 3 || !SameText(t.substr(0, 2), "cl"))
        throw std::runtime_error("Invalid property value: " + text);
      v.kind = Kind::Identifier;
      v.text = t;
      return v;
    }
    case P::Event:
      // No check is made that a handler or component of this name exists; empty text is accepted
      // and gives an empty identifier.
      v.kind = Kind::Identifier;
      v.text = t;
      return v;
    case P::Strings: {
      v.kind = Kind::List;
      // Splits the untrimmed text, so that the indentation of lines and their trailing blanks
      // survive.
      for (const std::string& line : SplitLines(text)) {
        FormValue s;
        s.kind = Kind::String;
        s.text = line;
        v.list.push_back(s);
      }
      return v;
    }
    case P::Picture:
    case P::Bitmap:
      // The text is taken as the raw bytes of the picture, not as a description of it such as
      // PropertyText returns.
      v.kind = Kind::Binary;
      v.text = text;
      return v;
    case P::String:
      v.kind = Kind::String;
      v.text = text;
      return v;
  }
  return v;
}

// The counterpart of ParsePropertyText for showing a value. It goes by the value's kind, not by a
// property's type, so it also works for properties the table does not know.
std::string PropertyText(const FormValue& v) {
  switch (v.kind) {
    case Kind::Integer:
      return std::to_string(v.integer);
    case Kind::Float: {
      char buf[64];
      // Writes the shortest text that reads back as the same number, independent of the locale.
      // Should the conversion fail, the result is empty.
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.number);
      return std::string(buf, ec == std::errc() ? end : buf);
    }
    case Kind::List: {
      std::string out;
      // The line break goes between items, not after the last: items a and b give two lines with
      // no empty third one.
      for (size_t i = 0; i < v.list.size(); ++i)
        out += (i ? "\n" : "") + v.list[i].text;
      return out;
    }
    case Kind::Binary:
      // For display only: given back to ParsePropertyText, this text would be stored as the
      // picture's bytes.
      return v.text.empty() ? "(None)" : "(" + std::to_string(v.text.size()) + " bytes)";
    // Example: the elements akLeft and akTop give [akLeft,akTop], without blanks.
    // ParsePropertyText has no case that builds a set from it.
    case Kind::Set: {
      std::string out = "[";
      for (size_t i = 0; i < v.set.size(); ++i)
        out += (i ? "," : "") + v.set[i];
      return out + "]";
    }
    // Identifiers and strings are shown as they are stored.
    default:
      return v.text;
  }
}

// An integer holds red in its lowest byte, then green, then blue, the reverse of the usual RRGGBB
// order. Example: 16711680 is 0xFF0000 and gives pure blue. The highest byte is ignored.
QColor DesignColor(const FormValue& v) {
  if (v.kind == Kind::Integer) {
    const auto n = static_cast<uint32_t>(v.integer);
    return QColor(n & 0xFF, (n >> 8) & 0xFF, (n >> 16) & 0xFF);
  }
  // The keys are in upper case because the name is converted before the search; a key added in
  // mixed case would never be found.
  static const std::map<std::string, QColor> named = {
      {"CLBLACK", Qt::black},
      {"CLMAROON", QColor(128, 0, 0)},
      {"CLGREEN", QColor(0, 128, 0)},
      {"CLOLIVE", QColor(128, 128, 0)},
      {"CLNAVY", QColor(0, 0, 128)},
      {"CLPURPLE", QColor(128, 0, 128)},
      {"CLTEAL", QColor(0, 128, 128)},
      {"CLGRAY", QColor(128, 128, 128)},
      {"CLSILVER", QColor(192, 192, 192)},
      {"CLRED", Qt::red},
      {"CLLIME", Qt::green},
      {"CLYELLOW", Qt::yellow},
      {"CLBLUE", Qt::blue},
      {"CLFUCHSIA", Qt::magenta},
      {"CLAQUA", Qt::cyan},
      {"CLWHITE", Qt::white},
      {"CLBTNFACE", QColor(240, 240, 240)},
      {"CLWINDOW", Qt::white},
      {"CLWINDOWTEXT", Qt::black},
  };
  auto it = named.find(UpperCase(v.text));
  // An unknown name gives an invalid QColor, which a caller can tell by isValid().
  return it == named.end() ? QColor() : it->second;
}

// Builds the bare widget; captions, sizes and contents come from Look, which must be called with
// the same class name. The parent, when given, owns the widget. A class without a branch gets a
// plain QWidget.
QWidget* CreateDesignWidget(const std::string& c, QWidget* parent) {
  QWidget* w;
  if (c == "TLabel") {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // a caption is text, never markup
    w = label;
  } else if (c == "TEdit")
    w = new QLineEdit(parent);
  else if (c == "TMemo")
    w = new QPlainTextEdit(parent);
  else if (c == "TButton" || c == "TBitBtn")
    w = new QPushButton(parent);
  else if (c == "TCheckBox")
    w = new QCheckBox(parent);
  else if (c == "TRadioButton")
    w = new QRadioButton(parent);
  else if (c == "TListBox")
    w = new QListWidget(parent);
  else if (c == "TComboBox")
    w = new QComboBox(parent);
  else if (c == "TScrollBar")
    w = new QScrollBar(Qt::Horizontal, parent);
  else if (c == "TScrollBox") {
    auto* area = new QScrollArea(parent);
    // Needs no parent, since setWidget hands it to the scroll area. Its fixed 2000 by 2000 pixels
    // give the children room beyond the visible part, and ChildHost returns it as their parent.
    auto* inside = new QWidget;
    inside->setObjectName(QStringLiteral("inside"));
    inside->resize(2000, 2000);
    area->setWidget(inside);
    w = area;
  } else if (c == "TGroupBox" || c == "TRadioGroup") {
    w = new QGroupBox(parent);
    // Look adds the radio buttons through the group's layout() without a null check, so the layout
    // must exist from the start.
    if (c == "TRadioGroup")
      new QVBoxLayout(w);
  } else if (c == "TPanel") {
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* label = new QLabel(frame);
    // Look finds this label by its name; changing the name here alone would leave panels without a
    // caption.
    label->setObjectName(QStringLiteral("caption"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    w = frame;
  } else if (c == "TSpeedButton")
    w = new QToolButton(parent);
  else if (c == "TShape" || c == "TBevel")
    w = new PaintedControl(c, parent);
  else if (c == "TImage") {
    auto* label = new QLabel(parent);
    // The frame keeps an image control visible while it has no picture.
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    w = label;
  } else if (c == "TPageControl")
    w = new QTabWidget(parent);
  else if (c == "TProgressBar")
    w = new QProgressBar(parent);
  else if (c == "TDateTimePicker")
    w = new QDateTimeEdit(parent);
  else if (c == "TMonthCalendar")
    w = new QCalendarWidget(parent);
  else if (c == "THtmlViewer")
    w = new QTextBrowser(parent);
  else
    w = new QWidget(parent);  // TTabSheet
  // Look applies Color just where this is on, so for other classes a Color value is kept in the
  // object but not shown.
  w->setAutoFillBackground(c == "TPanel" || c == "TTabSheet");
  return w;
}

// Children of a scroll box must go on its inner widget to scroll along with it. The cast is
// unchecked: the widget must be the one CreateDesignWidget made for this class name.
QWidget* ChildHost(const std::string& className, QWidget* widget) {
  if (className == "TScrollBox")
    return static_cast<QScrollArea*>(widget)->widget();
  return widget;
}

// Brings the widget in line with the object's present values, with defaults for missing ones, so
// it can be called again after a change. Page controls, date pickers, calendars and scroll boxes
// have no branch below: they get position, size and hint, and otherwise keep Qt's own look.
void Look(const std::string& c, QWidget* w, const FormObject& o) {
  const QString caption = textOf(o, "Caption");
  if (c != "TTabSheet") {
    // A missing Width or Height falls back to the size of a new control; a missing Left or Top to
    // 0.
    const NewSize size = newSizes().at(c);
    w->setGeometry(intOf(o, "Left", 0), intOf(o, "Top", 0), intOf(o, "Width", size.width),
                   intOf(o, "Height", size.height));
  }
  w->setVisible(true);  // hidden controls stay designable
  // Enabled = False is not shown either: Qt keeps mouse and keyboard input from disabled widgets.
  w->setEnabled(true);
  // A hint is plain text; a tooltip that looks like markup would be shown as markup.
  const QString hint = textOf(o, "Hint");
  // Markup-like text is escaped, so a hint such as <b>x</b> shows its tags literally. Other text
  // is passed unchanged.
  w->setToolTip(Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpaceNoWrap) : hint);
  if (const FormValue* color = o.Find("Color"); color && w->autoFillBackground()) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, DesignColor(*color));
    w->setPalette(pal);
  }
  // The class name is tested as well, because an image control is a QLabel too and has its own
  // branch further down.
  if (auto* label = qobject_cast<QLabel*>(w); label && c == "TLabel") {
    label->setText(caption);
    label->setWordWrap(boolOf(o, "WordWrap", false));
  } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setText(textOf(o, "Text"));
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    memo->setPlainText(linesOf(o, "Lines.Strings").join(QLatin1Char('\n')));
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(caption);
    if (auto* check = qobject_cast<QCheckBox*>(w))
      check->setChecked(boolOf(o, "Checked", false));
    if (auto* radio = qobject_cast<QRadioButton*>(w))
      radio->setChecked(boolOf(o, "Checked", false));
    // A glyph's data carries no class name, hence false. Data that is no readable image gives an
    // empty icon.
    if (const FormValue* glyph = o.Find("Glyph.Data"); glyph && glyph->kind == Kind::Binary)
      button->setIcon(QPixmap::fromImage(imageOf(glyph->text, false)));
  } else if (auto* list = qobject_cast<QListWidget*>(w)) {
    // Without this, each repeated call would add the items once more.
    list->clear();
    list->addItems(linesOf(o, "Items.Strings"));
  } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
    combo->clear();
    combo->addItems(linesOf(o, "Items.Strings"));
    // Must come before setEditText, which has no effect on a combo box that is not editable.
    combo->setEditable(true);
    // Set even when it is -1, because Qt selects the first item when items are added to an empty
    // combo box.
    combo->setCurrentIndex(intOf(o, "ItemIndex", -1));
    // Text is used when no item is selected; otherwise the selected item's text is what the box
    // shows.
    if (combo->currentIndex() < 0)
      combo->setEditText(textOf(o, "Text"));
  } else if (auto* bar = qobject_cast<QScrollBar*>(w)) {
    const FormValue* kind = o.Find("Kind");
    bar->setOrientation(kind && kind->text == "sbVertical" ? Qt::Vertical : Qt::Horizontal);
    // The range must be set before the value. With Max 500 and Position 300, the other order would
    // cut the value to the old maximum.
    bar->setRange(intOf(o, "Min", 0), intOf(o, "Max", 100));
    bar->setValue(intOf(o, "Position", 0));
  } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
    group->setTitle(caption);
    if (c == "TRadioGroup") {
      // The old buttons are rebuilt from the items on each call. findChildren returns a list of
      // its own, so deleting while looping is sound, and a deleted button also leaves the group's
      // layout.
      for (QRadioButton* r : group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        delete r;
      const QStringList items = linesOf(o, "Items.Strings");
      for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i], group);
        // With ItemIndex missing or -1, no button is checked.
        r->setChecked(i == intOf(o, "ItemIndex", -1));
        group->layout()->addWidget(r);
      }
    }
  } else if (c == "TPanel") {
    if (auto* label = w->findChild<QLabel*>(QStringLiteral("caption"))) {
      label->setText(caption);
      // The caption label is in no layout, so it keeps its old size when the panel is resized
      // until this runs again.
      label->setGeometry(w->rect());
      // Puts the caption behind the panel's other children; as it covers the whole panel, it would
      // otherwise hide them.
      label->lower();
    }
  } else if (c == "TImage") {
    // Unchecked cast that rests on the class name matching the one used at creation.
    auto* label = static_cast<QLabel*>(w);
    const FormValue* data = o.Find("Picture.Data");
    const QImage image = data && data->kind == Kind::Binary ? imageOf(data->text, true) : QImage();
    // Missing or unreadable data gives a null pixmap, which removes a picture shown before.
    label->setPixmap(QPixmap::fromImage(image));
    label->setScaledContents(boolOf(o, "Stretch", false));
  } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
    // Range first here too: a progress bar ignores a value outside its current range.
    bar->setRange(intOf(o, "Min", 0), intOf(o, "Max", 100));
    bar->setValue(intOf(o, "Position", 0));
  } else if (auto* shape = dynamic_cast<PaintedControl*>(w)) {
    // Copies the object, so painting does not depend on o living on; update() then schedules the
    // repaint that uses the copy.
    shape->control = o;
    shape->update();
  } else if (auto* html = qobject_cast<QTextBrowser*>(w)) {
    if (const FormValue* bg = o.Find("DefBackground")) {
      QPalette pal = html->palette();
      // Text views paint their background with the Base role, not with Window as panels do.
      pal.setColor(QPalette::Base, DesignColor(*bg));
      html->setPalette(pal);
    }
  }
}

}  // namespace hx::scriptgui
