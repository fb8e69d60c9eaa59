#pragma once

// The standard controls for scripts beyond the form, button, label and edit: memo, check and radio buttons,
// lists, scroll bar, group box, panel, image, shape, bevel, paint box, radio group, bitmap and speed buttons
// and the scroll box. Items and Lines are string lists bound to the widget, so a change on either side shows
// on the other; every index is checked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scripting/gui/graphics.h"
#include "scripting/gui/scriptforms.h"

class QButtonGroup;
class QComboBox;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;

namespace hx::scriptgui {

// A string list that a widget stores.
class WidgetStrings;

class TMemo : public TWinControl {
 public:
  explicit TMemo(pse::TComponent* owner);
  ~TMemo() override;
  const char* ClassName() const override { return "TMemo"; }
  pse::TStrings* Lines() const;
  void SetLines(pse::TStrings* v);
  std::u16string Text() const;
  void SetText(const std::u16string& v);
  bool ReadOnly() const;
  void SetReadOnly(bool v);
  bool WordWrap() const;
  void SetWordWrap(bool v);
  std::int32_t ScrollBars = 0;  // TScrollStyle
  bool WantReturns = true;
  bool WantTabs = false;
  void Clear() { SetText(u""); }
  ScriptEvent OnChange;

  QPlainTextEdit& edit() const;
  // Runs a change of the text by code: the widget's own signal stays quiet and OnChange fires once.
  template <class F>
  void change(F&& f);

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  std::unique_ptr<WidgetStrings> lines_;
};

class TCheckBox : public TWinControl {
 public:
  explicit TCheckBox(pse::TComponent* owner);
  const char* ClassName() const override { return "TCheckBox"; }
  bool Checked() const;
  // A change fires OnClick, as the user's click does.
  void SetChecked(bool v);
  std::int32_t State() const;  // TCheckBoxState
  void SetState(std::int32_t v);
  bool AllowGrayed() const;
  void SetAllowGrayed(bool v);

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;
};

class TRadioButton : public TWinControl {
 public:
  explicit TRadioButton(pse::TComponent* owner);
  const char* ClassName() const override { return "TRadioButton"; }
  bool Checked() const;
  // Checking one unchecks its siblings and fires OnClick.
  void SetChecked(bool v);

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;
};

class TListBox : public TWinControl {
 public:
  explicit TListBox(pse::TComponent* owner);
  ~TListBox() override;
  const char* ClassName() const override { return "TListBox"; }
  pse::TStrings* Items() const;
  void SetItems(pse::TStrings* v);
  std::int32_t ItemIndex() const;
  // -1 clears the selection; another index out of range is an error.
  void SetItemIndex(std::int32_t v);
  bool MultiSelect() const;
  void SetMultiSelect(bool v);
  bool Selected(std::int32_t index) const;
  void SetSelected(std::int32_t index, bool v);
  std::int32_t SelCount() const;
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  std::int32_t TopIndex() const;
  void SetTopIndex(std::int32_t v);
  std::int32_t Columns = 0;
  std::int32_t ItemHeight = 13;
  void Clear();
  void ClearSelection();
  ScriptEvent OnChange;

  QListWidget& list() const;
  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 private:
  std::unique_ptr<WidgetStrings> items_;
  bool sorted_ = false;
};

class TComboBox : public TWinControl {
 public:
  explicit TComboBox(pse::TComponent* owner);
  ~TComboBox() override;
  const char* ClassName() const override { return "TComboBox"; }
  pse::TStrings* Items() const;
  void SetItems(pse::TStrings* v);
  std::int32_t ItemIndex() const;
  void SetItemIndex(std::int32_t v);
  std::u16string Text() const;
  void SetText(const std::u16string& v);
  std::int32_t Style() const { return style_; }  // TComboBoxStyle
  void SetStyle(std::int32_t v);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  std::int32_t DropDownCount() const;
  void SetDropDownCount(std::int32_t v);
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  std::int32_t MaxLength = 0;
  void Clear();
  ScriptEvent OnChange;
  ScriptEvent OnDropDown;
  ScriptEvent OnSelect;

  QComboBox& combo() const;
  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  std::unique_ptr<WidgetStrings> items_;
  std::int32_t style_ = 0;
  bool sorted_ = false;
};

class TScrollBar : public TWinControl {
 public:
  explicit TScrollBar(pse::TComponent* owner);
  const char* ClassName() const override { return "TScrollBar"; }
  std::int32_t Kind() const;  // TScrollBarKind
  void SetKind(std::int32_t v);
  std::int32_t Min() const;
  void SetMin(std::int32_t v);
  std::int32_t Max() const;
  void SetMax(std::int32_t v);
  std::int32_t Position() const;
  // A change fires OnChange.
  void SetPosition(std::int32_t v);
  std::int32_t PageSize() const;
  void SetPageSize(std::int32_t v);
  std::int32_t SmallChange() const;
  void SetSmallChange(std::int32_t v);
  std::int32_t LargeChange() const;
  void SetLargeChange(std::int32_t v);
  void SetParams(std::int32_t position, std::int32_t min, std::int32_t max);
  ScriptEvent OnChange;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;
  ScriptEvent* event(const std::string& upperName) override;
};

class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(pse::TComponent* owner);
  const char* ClassName() const override { return "TGroupBox"; }

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;
};

class TPanel : public TCustomControl {
 public:
  explicit TPanel(pse::TComponent* owner);
  const char* ClassName() const override { return "TPanel"; }
  std::int32_t Alignment() const { return alignment_; }
  void SetAlignment(std::int32_t v);
  std::int32_t BevelInner() const { return bevelInner_; }  // TPanelBevel
  void SetBevelInner(std::int32_t v);
  std::int32_t BevelOuter() const { return bevelOuter_; }
  void SetBevelOuter(std::int32_t v);
  std::int32_t BevelWidth = 1;
  std::int32_t BorderWidth = 0;
  std::int32_t BorderStyle = 0;
  // Inside the border and each bevel, as the platform reckons it (not the frame Qt draws).
  QRect alignRect() const override;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;

 private:
  void updateFrame();
  std::int32_t alignment_ = 2;                    // taCenter
  std::int32_t bevelInner_ = 0, bevelOuter_ = 2;  // bvNone, bvRaised
};

class TImage : public TGraphicControl {
 public:
  explicit TImage(pse::TComponent* owner);
  ~TImage() override;
  const char* ClassName() const override { return "TImage"; }
  // A change of the picture, or drawing on its bitmap, shows at once.
  TPicture* Picture() const { return picture_.get(); }
  void SetPicture(TPicture* v);
  // The canvas of the picture's bitmap (one of the image's size when the picture is empty); an error for a
  // picture of another kind.
  TCanvas* Canvas();
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool Center() const { return center_; }
  void SetCenter(bool v);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool v);
  bool Proportional() const { return proportional_; }
  void SetProportional(bool v);
  bool Transparent = false;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 private:
  void pictureChanged();
  std::unique_ptr<TPicture> picture_;
  bool autoSize_ = false, center_ = false, stretch_ = false, proportional_ = false;
};

class TShape : public TGraphicControl {
 public:
  explicit TShape(pse::TComponent* owner);
  ~TShape() override;
  const char* ClassName() const override { return "TShape"; }
  std::int32_t Shape() const { return shape_; }  // TShapeType
  void SetShape(std::int32_t v);
  // The shape is drawn with these, by the canvas's pixel rules; a change shows at once.
  TBrush* Brush() const { return brush_.get(); }
  void SetBrush(TBrush* v);
  TPen* Pen() const { return pen_.get(); }
  void SetPen(TPen* v);

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 private:
  void draw(QPainter& p);
  std::int32_t shape_ = 0;
  std::unique_ptr<TBrush> brush_;
  std::unique_ptr<TPen> pen_;
};

class TBevel : public TGraphicControl {
 public:
  explicit TBevel(pse::TComponent* owner);
  const char* ClassName() const override { return "TBevel"; }
  std::int32_t Shape() const { return shape_; }  // TBevelShape
  void SetShape(std::int32_t v);
  std::int32_t Style() const { return style_; }  // TBevelStyle
  void SetStyle(std::int32_t v);

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 private:
  void updateFrame();
  std::int32_t shape_ = 0, style_ = 0;
};

class TPaintBox : public TGraphicControl {
 public:
  explicit TPaintBox(pse::TComponent* owner);
  const char* ClassName() const override { return "TPaintBox"; }
  // What OnPaint (or the script at another time) draws shows in the box.
  TCanvas* Canvas() { return surface_.canvas(widget()); }
  // Fired whenever the box is painted.
  ScriptEvent OnPaint;
  ScriptEvent* event(const std::string& upperName) override;

 private:
  ControlSurface surface_;
};

class TRadioGroup : public TCustomControl {
 public:
  explicit TRadioGroup(pse::TComponent* owner);
  ~TRadioGroup() override;
  const char* ClassName() const override { return "TRadioGroup"; }
  pse::TStrings* Items() const;
  void SetItems(pse::TStrings* v);
  std::int32_t ItemIndex() const { return itemIndex_; }
  // A change fires OnClick; -1 checks none, another index out of range is an error.
  void SetItemIndex(std::int32_t v);
  std::int32_t Columns() const { return columns_; }
  void SetColumns(std::int32_t v);

  // The items changed: one radio button each.
  void rebuild();
  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;

 private:
  std::unique_ptr<WidgetStrings> items_;
  std::vector<std::u16string> texts_;
  QButtonGroup* group_;
  std::int32_t itemIndex_ = -1;
  std::int32_t columns_ = 1;
};

class TBitBtn : public TButton {
 public:
  explicit TBitBtn(pse::TComponent* owner);
  const char* ClassName() const override { return "TBitBtn"; }
  std::int32_t Kind() const { return kind_; }  // TBitBtnKind
  // A kind other than bkCustom gives the button its caption and modal result.
  void SetKind(std::int32_t v);
  std::int32_t Layout = 0;
  std::int32_t Margin = -1;
  std::int32_t Spacing = 4;
  std::int32_t NumGlyphs = 1;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 private:
  std::int32_t kind_ = 0;
};

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(pse::TComponent* owner);
  const char* ClassName() const override { return "TSpeedButton"; }
  // In a group, the button goes down (and its group's others up); then OnClick.
  void Click();
  bool Down() const;
  void SetDown(bool v);
  std::int32_t GroupIndex = 0;
  bool AllowAllUp = false;
  bool Flat() const;
  void SetFlat(bool v);
  std::int32_t Layout = 0;
  std::int32_t Margin = -1;
  std::int32_t Spacing = 4;
  std::int32_t NumGlyphs = 1;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 protected:
  std::u16string caption() const override;
  void setCaption(const std::u16string& v) override;
};

class TScrollBox : public TWinControl {
 public:
  explicit TScrollBox(pse::TComponent* owner);
  const char* ClassName() const override { return "TScrollBox"; }
  QWidget& clientWidget() const override;
  // The visible part, where the scrolled area begins.
  QRect alignRect() const override;
  bool AutoScroll = true;
  std::int32_t BorderStyle = 1;

  bool setFormProperty(const std::string& upperName, const forms::FormValue& v) override;

 private:
  QPointer<QWidget> inner_;
};

// Declarations and bindings of the standard controls, for the forms binding module.
void declareControls(pse::Library& l);
void bindControls(pse::RuntimeClassImporter& rt);

}  // namespace hx::scriptgui
