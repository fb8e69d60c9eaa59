// The mouse beyond plain clicks: pop-up menus on a right click, dragging between the script's controls, and
// the mouse over the text area of memos and lists, each driven by the events Qt delivers.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include "scripting/gui/controls.h"
#include "scripting/gui/menus.h"
#include "tests/scripting/gui/guiscript.h"

namespace hx {
namespace {

using namespace scriptgui;
using test::runGui;

// Builds a setup step that binds a script variable to an object the test owns. The assertion sits
// in a lambda returning void because ASSERT_TRUE needs that; a failure leaves just this step. The
// closure keeps the bare pointers, so name and object must still exist when it is called.
template <class T>
std::function<void(pse::Exec&)> giveInstance(const char* name, T* obj) {
  return [name, obj](pse::Exec& e) { ASSERT_TRUE(e.SetVarToInstance(name, obj)); };
}

// sendEvent delivers the event synchronously, so this call returns only after the handlers have
// finished. If the click opens a menu that blocks until closed, whatever closes it must already be
// queued.
void rightClick(QWidget& w, QPoint at) {
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, w.mapToGlobal(at));
  QApplication::sendEvent(&w, &e);
}

// The position is in the coordinates of w and may lie outside it: during a drag the pressed widget
// keeps receiving the moves. A move names no button as its cause and reports the pressed one
// through held; a release needs Qt::NoButton there, as the button is already up.
void mouse(QEvent::Type type, QWidget& w, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
  QMouseEvent e(type, at, w.mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

TEST(ScriptPopupMenu, ARightClickShowsTheControlsMenuOrItsParentsAndAFreedMenuReadsNil) {
  test::guiApp();
  // The form is declared first so that it is destroyed last, after the panel and the button that
  // name it as owner and sit inside it.
  TForm form(nullptr);
  TPanel panel(&form);
  TButton button(&form);
  panel.SetParent(&form);
  button.SetParent(&panel);
  form.SetBounds(0, 0, 200, 200);
  panel.SetBounds(0, 0, 150, 150);
  QMenu* shown = nullptr;
  bool stillShown = false;
  // The handler logs the name of PopupComponent. The script names the panel but not the button, so
  // a click credited to the button would log an empty name.
  const std::string out = runGui(R"(
var F: TForm; P: TPanel; B: TButton; M, Other: TPopupMenu; Log: string;
procedure Popped(Sender: TObject);
begin
  Log := Log + TPopupMenu(Sender).PopupComponent.Name + ';';
end;
begin
  P.Name := 'Panel';
  M := TPopupMenu.Create(F);
  M.Items.Add(TMenuItem.Create(M));
  M.OnPopup := @Popped;
  P.PopupMenu := M;
  F.ShowModal;
  Other := TPopupMenu.Create(nil);
  B.PopupMenu := Other;
  Other.Free;
  WriteLn(Log + BoolToStr(P.PopupMenu = M, True) + ' ' + BoolToStr(B.PopupMenu = nil, True));
end.
)",
                                 [&](pse::Exec& e) {
                                   giveInstance("F", &form)(e);
                                   giveInstance("P", &panel)(e);
                                   giveInstance("B", &button)(e);
                                   // Queued before the script starts and run by the event loop
                                   // inside F.ShowModal, by which time the script has attached M
                                   // to the panel.
                                   QTimer::singleShot(0, [&] {
                                     // A menu shown stays open until it closes: a timer closes it.
                                     auto closeMenu = [&] {
                                       // Both clicks overwrite these variables, so after the
                                       // second one they describe the menu that the button's click
                                       // opened. The cast gives null when no pop-up is active, and
                                       // the lines below allow for that.
                                       shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                                       stillShown = shown && shown->isVisible();
                                       if (shown)
                                         shown->close();
                                     };
                                     // Must be queued before the click: rightClick does not return
                                     // while the menu is open, so a timer started after it would
                                     // never get its turn.
                                     QTimer::singleShot(0, closeMenu);
                                     rightClick(panel.widget(), {5, 5});
                                     // The button has no menu: the click goes on to the panel's.
                                     QTimer::singleShot(0, closeMenu);
                                     rightClick(button.widget(), {2, 2});
                                     // Compared here, while the menu still exists; after the run
                                     // just the flag stillShown is looked at.
                                     EXPECT_EQ(shown, &panel.PopupMenu()->menu());
                                     // Ends ShowModal, so that the script goes on to its last part
                                     // and prints the log.
                                     form.SetModalResult(1);
                                   });
                                 });
  // Two entries for Panel show that the click on the button was also reported with the panel as
  // PopupComponent. The last True is B.PopupMenu reading nil after its menu was freed.
  EXPECT_EQ(out, "Panel;Panel;True True\n");
  EXPECT_TRUE(stillShown);
}

TEST(ScriptPopupMenu, PopupReturnsOnceTheMenuHasClosedWithTheChosenItemsClickRun) {
  test::guiApp();
  // Popup blocks the script until the menu closes, so the choice has to be queued beforehand; the
  // menu's own event loop runs it.
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    // Index 1 is the item added second. Triggering an action from code does not close the menu,
    // hence the explicit close that lets Popup return.
    menu->actions()[1]->trigger();
    menu->close();
  });
  const std::string out = runGui(R"(
var M: TPopupMenu; A, B: TMenuItem; Chosen: string;
procedure Pick(Sender: TObject);
begin
  Chosen := TMenuItem(Sender).Caption;
end;
begin
  M := TPopupMenu.Create(nil);
  A := TMenuItem.Create(M); A.Caption := 'First'; A.OnClick := @Pick; M.Items.Add(A);
  B := TMenuItem.Create(M); B.Caption := 'Second'; B.OnClick := @Pick; M.Items.Add(B);
  M.Popup(10, 10);
  WriteLn('[' + Chosen + ']');
  M.Free;
end.
)",
                                 {});
  // The script prints directly after Popup, so the click handler must have run before Popup
  // returned. Had it run later, the output would be [].
  EXPECT_EQ(out, "[Second]\n");
}

// Compiles a small script per class without running it: one assignment writes the property and
// another reads it back, so it must be both readable and writable as a TPopupMenu.
TEST(ScriptPopupMenu, EveryControlOffersPopupMenuAndTheWindowControlsLoadWithIt) {
  for (const char* cls : {"TEdit", "TListBox", "TLabel", "TImage", "TPageControl", "TProgressBar",
                          "TTabSheet", "TMonthCalendar", "TDateTimePicker", "TTabControl"})
    EXPECT_EQ(test::compiles(std::string("C: ") + cls + "; M: TPopupMenu;",
                             std::string("M := TPopupMenu.Create(nil); C := ") + cls +
                                 ".Create(nil); C.PopupMenu := M; M := C.PopupMenu;"),
              "ok")
        << cls;
}

// A form with a source, a target that takes what the source drags and one that refuses it.
struct DragForm {
  // Declared before the lists, which take it as owner, so it is built first and destroyed after
  // them.
  TForm form{nullptr};
  TListBox source{&form}, taker{&form}, refuser{&form};
  DragForm() {
    for (TListBox* l : {&source, &taker, &refuser})
      l->SetParent(&form);
    source.SetName(u"Src");
    taker.SetName(u"Taker");
    refuser.SetName(u"Refuser");
    // The lists are 100 wide with gaps of 20, starting at 0, 120 and 240. A point at x 130 in the
    // form is therefore x 10 in the taker, and 270 is x 30 in the refuser.
    form.SetBounds(0, 0, 400, 200);
    source.SetBounds(0, 0, 100, 100);
    taker.SetBounds(120, 0, 100, 100);
    refuser.SetBounds(240, 0, 100, 100);
  }
};

// Shared by two tests. The handlers write what they receive into one log, with the drag state as
// its ordinal: 0 on entering, 1 on leaving, 2 on moving. The refuser has a drop handler too, so a
// drop it should not get would show up in the log. The final Dragging must read False once the
// drag is over.
const char* const kDragScript = R"(
var F: TForm; Src, Taker, Refuser: TListBox; Log: string;
procedure Start(Sender: TObject; var DragObject: TDragObject);
begin
  Log := Log + 'start ' + BoolToStr(TControl(Sender).Dragging, True) + ';';
end;
procedure Over(Sender, Source: TObject; X, Y: Integer; State: TDragState; var Accept: Boolean);
begin
  Log := Log + Format('over %s %d %d %d;', [TControl(Sender).Name, Ord(State), X, Y]);
  Accept := (Sender = Taker) and (Source = Src);
end;
procedure Dropped(Sender, Source: TObject; X, Y: Integer);
begin
  Log := Log + Format('drop %s %s %d %d;', [TControl(Sender).Name, TControl(Source).Name, X, Y]);
end;
procedure Ended(Sender, Target: TObject; X, Y: Integer);
begin
  if Target = nil then Log := Log + 'end nil;'
  else Log := Log + Format('end %s %d %d;', [TControl(Target).Name, X, Y]);
end;
begin
  Src.DragMode := dmAutomatic;
  Src.OnStartDrag := @Start;
  Src.OnEndDrag := @Ended;
  Taker.OnDragOver := @Over;
  Taker.OnDragDrop := @Dropped;
  Refuser.OnDragOver := @Over;
  Refuser.OnDragDrop := @Dropped;
  F.ShowModal;
  WriteLn(Log + BoolToStr(Src.Dragging, True));
end.
)";

// Both cases enter the taker at form x 130 and differ in where the mouse goes next. At 150 it is
// still in the taker, at 150 - 120 = 30, so a move and a drop follow. At 270 it leaves the taker,
// reported with the last position there (10 10), and enters the refuser; the release there gives a
// leave and an end without target.
TEST(ScriptDrag, AnAutomaticDragAsksTheControlsPassedAndDropsOnTheOneThatAccepts) {
  test::guiApp();
  struct Case {
    const char* name;
    int endX;  // where the mouse is released, in the form
    const char* log;
  } cases[] = {
      {"dropped on the taker", 150,
       "start True;over Taker 0 10 10;over Taker 2 30 10;drop Taker Src 30 10;end Taker 30 10;False\n"},
      // Passing the taker on the way leaves it again; the refuser accepts nothing.
      {"refused", 270,
       "start True;over Taker 0 10 10;over Taker 1 10 10;over Refuser 0 30 10;over Refuser 1 30 10;end nil;"
       "False\n"},
  };
  for (const Case& c : cases) {
    // A new form for each case, so that no handlers, names or drag state carry over.
    DragForm f;
    const std::string out = runGui(kDragScript, [&](pse::Exec& e) {
      giveInstance("F", &f.form)(e);
      giveInstance("Src", &f.source)(e);
      giveInstance("Taker", &f.taker)(e);
      giveInstance("Refuser", &f.refuser)(e);
      QTimer::singleShot(0, [&] {
        QWidget& form = f.form.widget();
        QWidget& src = f.source.widget();
        mouse(QEvent::MouseButtonPress, src, {10, 10});
        // Two pixels are no drag yet; then over the taker, then where the case ends.
        mouse(QEvent::MouseMove, src, {12, 10});
        // The events go to the source throughout, as it was pressed, so points of the form are
        // converted to its coordinates. The drag has to find the control under the mouse by
        // itself.
        mouse(QEvent::MouseMove, src, src.mapFrom(&form, QPoint(130, 10)));
        mouse(QEvent::MouseMove, src, src.mapFrom(&form, QPoint(c.endX, 10)));
        mouse(QEvent::MouseButtonRelease, src, src.mapFrom(&form, QPoint(c.endX, 10)), Qt::NoButton);
        f.form.SetModalResult(1);
      });
    });
    EXPECT_EQ(out, c.log) << c.name;
  }
}

// Extends the shared script with three calls after ShowModal: a direct DragDrop, a BeginDrag and
// an EndDrag. The events cover the cancelled drag, the added calls the drags made by code.
TEST(ScriptDrag, EscapeCancelsAndTheScriptCanDropByCode) {
  test::guiApp();
  DragForm f;
  const std::string out =
      runGui(std::string(kDragScript)
                 .replace(std::string(kDragScript).find("  F.ShowModal;"), 13,
                          "  F.ShowModal;\n  Taker.DragDrop(Src, 1, 2);\n  Src.BeginDrag(False);\n"
                          "  Src.EndDrag(True);"),
             [&](pse::Exec& e) {
               giveInstance("F", &f.form)(e);
               giveInstance("Src", &f.source)(e);
               giveInstance("Taker", &f.taker)(e);
               giveInstance("Refuser", &f.refuser)(e);
               QTimer::singleShot(0, [&] {
                 QWidget& src = f.source.widget();
                 mouse(QEvent::MouseButtonPress, src, {10, 10});
                 // Thirty pixels down is far enough to start the drag but still inside the source,
                 // which is 100 high.
                 mouse(QEvent::MouseMove, src, {10, 40});
                 QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                 // Escape ends the drag while the button is still down; no release is sent, so the
                 // end with a nil target comes from the key alone.
                 QApplication::sendEvent(&src, &esc);
                 f.form.SetModalResult(1);
               });
             });
  // The drag over its own source asks nobody (the source has no OnDragOver); a drag begun by code and
  // ended before the mouse moved drops nowhere.
  EXPECT_EQ(out, "start True;end nil;drop Taker Src 1 2;start True;end nil;False\n");
}

// The target accepts only if Source is the very object the start handler assigned, so a logged
// drop proves that both the over and the drop handler got it instead of the list. The script frees
// the object itself, after ShowModal has returned and the drag is over.
TEST(ScriptDrag, ADragObjectTheScriptMakesAtTheStartIsWhatTheTargetsGetAsTheSource) {
  test::guiApp();
  DragForm f;
  const std::string out =
      runGui(R"(
var F: TForm; Src, Taker: TListBox; Mine: TDragObject; Log: string;
procedure Start(Sender: TObject; var DragObject: TDragObject);
begin
  Mine := TDragObject.Create;
  DragObject := Mine;
end;
procedure Over(Sender, Source: TObject; X, Y: Integer; State: TDragState; var Accept: Boolean);
begin
  Accept := Source = Mine;
end;
procedure Dropped(Sender, Source: TObject; X, Y: Integer);
begin
  Log := Log + 'drop ' + Source.ClassName + ' ' + BoolToStr(Source = Mine, True) + ';';
end;
begin
  Src.DragMode := dmAutomatic;
  Src.OnStartDrag := @Start;
  Taker.OnDragOver := @Over;
  Taker.OnDragDrop := @Dropped;
  F.ShowModal;
  Mine.Free;
  WriteLn(Log);
end.
)",
             [&](pse::Exec& e) {
               giveInstance("F", &f.form)(e);
               giveInstance("Src", &f.source)(e);
               giveInstance("Taker", &f.taker)(e);
               QTimer::singleShot(0, [&] {
                 QWidget& form = f.form.widget();
                 QWidget& src = f.source.widget();
                 mouse(QEvent::MouseButtonPress, src, {10, 10});
                 // This single move both starts the drag and brings it over the taker, at x 10.
                 mouse(QEvent::MouseMove, src, src.mapFrom(&form, QPoint(130, 10)));
                 mouse(QEvent::MouseButtonRelease, src, src.mapFrom(&form, QPoint(130, 10)), Qt::NoButton);
                 f.form.SetModalResult(1);
               });
             });
  EXPECT_EQ(out, "drop TDragObject True;\n");
}

// The source is created by the script, because the drop handler frees it; the lists in DragForm
// are plain members and could not be deleted that way.
TEST(ScriptDrag, ATargetThatFreesTheSourceEndsTheDragWithoutIt) {
  test::guiApp();
  DragForm f;
  const std::string out =
      runGui(R"(
var F: TForm; Taker: TListBox; Src: TListBox; Log: string;
procedure Over(Sender, Source: TObject; X, Y: Integer; State: TDragState; var Accept: Boolean);
begin
  Accept := True;
end;
procedure Dropped(Sender, Source: TObject; X, Y: Integer);
begin
  Source.Free;
  Log := Log + 'dropped;';
end;
procedure Ended(Sender, Target: TObject; X, Y: Integer); begin Log := Log + 'ended;'; end;
begin
  Src := TListBox.Create(F);
  Src.Name := 'Made';
  Src.Parent := F;
  Src.SetBounds(0, 110, 100, 50);
  Src.DragMode := dmAutomatic;
  Src.OnEndDrag := @Ended;
  Taker.OnDragOver := @Over;
  Taker.OnDragDrop := @Dropped;
  F.ShowModal;
  WriteLn(Log + IntToStr(F.ComponentCount));
end.
)",
             [&](pse::Exec& e) {
               giveInstance("F", &f.form)(e);
               giveInstance("Taker", &f.taker)(e);
               QTimer::singleShot(0, [&] {
                 // The list exists by now, since the script creates it before ShowModal, whose
                 // loop runs this timer. Its script name is how the test finds it.
                 auto* made = dynamic_cast<TControl*>(f.form.FindComponent(u"Made"));
                 ASSERT_TRUE(made);
                 QWidget& src = made->widget();
                 QWidget& form = f.form.widget();
                 mouse(QEvent::MouseButtonPress, src, {10, 10});
                 mouse(QEvent::MouseMove, src, src.mapFrom(&form, QPoint(130, 10)));
                 // The drop handler frees the source during this call, so src must not be used
                 // afterwards.
                 mouse(QEvent::MouseButtonRelease, src, src.mapFrom(&form, QPoint(130, 10)), Qt::NoButton);
                 f.form.SetModalResult(1);
               });
             });
  // The three list boxes of the form are left.
  EXPECT_EQ(out, "dropped;3\n");
}

TEST(ScriptMouse, AMemosAndAListsTextAreaReportTheMouseOnceInTheControlsCoordinates) {
  test::guiApp();
  TForm form(nullptr);
  TMemo memo(&form);
  memo.SetParent(&form);
  memo.SetBounds(0, 0, 100, 100);
  QPoint expected;
  const std::string out = runGui(R"(
var F: TForm; M: TMemo; Log: string;
procedure Down(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer);
begin
  Log := Log + Format('down %d %d;', [X, Y]);
end;
begin
  M.OnMouseDown := @Down;
  F.ShowModal;
  WriteLn(Log);
end.
)",
                                 [&](pse::Exec& e) {
                                   giveInstance("F", &form)(e);
                                   giveInstance("M", &memo)(e);
                                   QTimer::singleShot(0, [&] {
                                     // In a Qt scroll area the mouse events arrive at the
                                     // viewport, a child widget inside the frame, so the press is
                                     // sent there and not to the memo's own widget. The cast
                                     // relies on the memo being built on a QPlainTextEdit.
                                     QWidget* area = static_cast<QPlainTextEdit&>(memo.widget()).viewport();
                                     // The script should see the point relative to the whole
                                     // control. With a frame one pixel wide, 5, 7 in the viewport
                                     // would be 6, 8 in the memo.
                                     expected = area->mapTo(&memo.widget(), QPoint(5, 7));
                                     mouse(QEvent::MouseButtonPress, *area, {5, 7});
                                     form.SetModalResult(1);
                                   });
                                 });
  // Without an offset, viewport and control coordinates would be equal and the next check could
  // not tell them apart.
  ASSERT_NE(expected, QPoint(5, 7));  // the frame lies between
  // The whole log is compared, so a press reported by both the viewport and the control would fail
  // with a second entry.
  EXPECT_EQ(out, "down " + std::to_string(expected.x()) + " " + std::to_string(expected.y()) + ";\n");
}

}  // namespace
}  // namespace hx
