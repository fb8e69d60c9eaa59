// The form designer offscreen: boxes and choosers answered by the message service's double.

#include "scripting/gui/designform.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeWidget>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "scripting/forms/formtext.h"
#include "scripting/forms/formwrite.h"
#include "scripting/gui/designclasses.h"
#include "scripting/gui/designinspector.h"
#include "scripting/gui/formload.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/deadactions.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

namespace fs = std::filesystem;

namespace hx::scriptgui {
namespace {

// Gives each test its own temporary data folder with a "script" subfolder, one open designer, and
// a message double that records every box and answers the choosers. Forms are deleted in TearDown,
// while the members are still alive, so a form's destructor can still reach the message double and
// the folder.
class DesignFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::guiApp();
    // DataDir() hands out a reference to a setting that outlives the test, so the old value is
    // kept here and put back in TearDown. The folder is switched before the first form is made.
    savedDataDir_ = DataDir();
    DataDir() = env_.root().string();
    fs::create_directories(env_.root() / "script");
    form_ = newForm();
  }
  void TearDown() override {
    // The forms go before the data folder is switched back, so nothing they do while being
    // destroyed lands in the restored folder.
    for (TDesignForm* f : forms_)
      delete f;
    DataDir() = savedDataDir_;
  }
  TDesignForm* newForm() {
    auto* f = new TDesignForm;
    // Tests close a form and go on looking at it. With delete-on-close left on, close() would free
    // the object, and TearDown would delete it a second time.
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    forms_.push_back(f);
    return f;
  }
  std::string path(const std::string& name) const { return (env_.root() / "script" / name).string(); }
  // Runs the Save As command with the chooser answered by the given name, then returns the bytes
  // written. It reads back the form's own formname instead of the name passed in, because the
  // command may add an extension: "Empty" becomes "Empty.hfm".
  std::string saveAs(TDesignForm* f, const std::string& name) {
    messages_.chosenFile = path(name);
    f->SaveAsExecute();
    return test::ReadFileBytes(f->formname);
  }
  // The widget that lies over the design surface and takes the mouse and keys while designing. It
  // is looked up by object name, so the result is null if that name changes.
  QWidget* overlay(TDesignForm* f) const { return f->Designer->findChild<QWidget*>("DesignOverlay"); }
  std::string prop(DesignItem* item, const char* name) const {
    const forms::FormValue* v = item->data.Find(name);
    return v ? PropertyText(*v) : "<none>";
  }

  test::TempEnv env_;
  test::RecordingMessages messages_;
  std::string savedDataDir_;
  // Owns every designer made by newForm(), including form_, so form_ must not be deleted on its
  // own.
  std::vector<TDesignForm*> forms_;
  TDesignForm* form_ = nullptr;
};

TEST_F(DesignFormTest, NewFormSavedWithoutChangesWritesTheDefaults) {
  const std::string file = saveAs(form_, "Empty");  // the default extension is added
  // The second line counts the key lines that follow it: version, name, caption, width, height and
  // dpi make 6.
  const std::string header =
      "HARLIXFORM\r\n6\r\nversion=1\r\nname=HXForm\r\ncaption=Harlix\r\nwidth=500\r\nheight=300\r\ndpi=";
  ASSERT_EQ(file.substr(0, header.size()), header);
  // The dpi value depends on the screen, so the text before it and the text after it are compared
  // exactly, and the number itself just has to be above zero.
  const size_t dpiEnd = file.find("\r\n", header.size());
  EXPECT_GT(std::stoi(file.substr(header.size(), dpiEnd - header.size())), 0);
  EXPECT_EQ(file.substr(dpiEnd + 2),
            "object Designer: TJvDesignPanel\r\n  Left = 0\r\n  Top = 0\r\n  Width = 500\r\n  Height = "
            "300\r\nend\r\n");
  EXPECT_EQ(form_->windowTitle(), QStringLiteral("Empty.hfm"));
  EXPECT_EQ(form_->formname, path("Empty.hfm"));
  EXPECT_TRUE(form_->SaveAction->isEnabled());
  // The name offered is the form's, with the form-file extension.
  EXPECT_EQ(messages_.named("SaveDlg").at(0), "SaveDlg(Save As," + (env_.root() / "script").string() +
                                                  ",Harlix Script Form (*.hfm)|*.hfm,HXForm.hfm)");
  // The script host's reader takes it.
  const forms::FormFile read = forms::ReadFormFile(file);
  EXPECT_TRUE(read.accepted);
  EXPECT_EQ(read.name, "HXForm");
  EXPECT_TRUE(read.root.children.empty());
}

// Every class of the palette (and the tab sheet of "New Page") placed, saved and read into a new designer
// saves to the same bytes.
TEST_F(DesignFormTest, EveryClassPlacedSavedAndReopenedGivesTheSameText) {
  // Used as both left and top. Steps of 7 pixels set the controls apart, so a position mixed up
  // between two of them would change the saved text.
  int x = 0;
  std::vector<std::string> classes;
  for (int page = 0; page < 2; ++page)
    for (const std::string& c : PalettePage(page))
      classes.push_back(c);
  // The counts further down build on this number: 23 controls directly on the form, and 26 in all
  // once the panel's check box, the tab sheet and its edit field are added.
  EXPECT_EQ(classes.size(), 23u);
  DesignItem* panel = nullptr;
  DesignItem* pages = nullptr;
  for (const std::string& c : classes) {
    DesignItem* item = form_->Designer->AddControl(c, nullptr, x, x);
    x += 7;
    if (c == "TPanel")
      panel = item;
    if (c == "TPageControl")
      pages = item;
  }
  ASSERT_TRUE(panel && pages);
  form_->Designer->AddControl("TCheckBox", panel, 4, 5);
  // The page commands work on the control shown in the inspector, so the page control has to be
  // inspected before the action is triggered.
  form_->InspectClass(pages);
  form_->NewPageAction->trigger();
  DesignItem* sheet = form_->Designer->FindItem("TabSheet1");
  ASSERT_NE(sheet, nullptr);
  form_->Designer->AddControl("TEdit", sheet, 3, 3);
  // Values of every editor kind, set through the inspector.
  DesignItem* check = form_->Designer->FindItem("CheckBox1");
  form_->InspectClass(check);
  // SetValue changes whatever was last handed to InspectClass. The order of the calls here does
  // not decide the order in the file: Caption is set after Checked but is expected before it.
  EXPECT_TRUE(form_->JvInspector1->SetValue("Checked", "True"));
  // Tests both escapes of the form text at once. The quote is doubled, and the two UTF-8 bytes C3
  // A9 are one character with code 233, so the file holds 'It''s '#233.
  EXPECT_TRUE(form_->JvInspector1->SetValue("Caption", "It's \xC3\xA9"));
  EXPECT_TRUE(form_->JvInspector1->SetValue("Color", "clRed"));
  EXPECT_TRUE(form_->JvInspector1->SetValue("OnClick", "CheckClick"));
  form_->InspectClass(form_->Designer->FindItem("ListBox1"));
  EXPECT_TRUE(form_->JvInspector1->SetValue("Items.Strings", "one\ntwo"));
  form_->InspectClass(form_->Designer->FindItem("DateTimePicker1"));
  EXPECT_TRUE(form_->JvInspector1->SetValue("Date", "36925"));
  form_->Designer->ClearSelection();  // the form itself in the inspector
  EXPECT_EQ(form_->JvInspector1->Heading(), "HXForm: TForm");
  EXPECT_TRUE(form_->JvInspector1->SetValue("Name", "AllOfThem"));
  EXPECT_TRUE(form_->JvInspector1->SetValue("Width", "640"));
  EXPECT_EQ(form_->Designer->width(), 640);

  const std::string first = saveAs(form_, "all.hfm");
  EXPECT_NE(first.find("    Caption = 'It''s '#233\r\n    Checked = True\r\n"), std::string::npos);
  EXPECT_NE(first.find("    Date = 36925.000000000000000000\r\n"), std::string::npos);
  EXPECT_NE(first.find("    Items.Strings = (\r\n      'one'\r\n      'two')\r\n"), std::string::npos);
  const forms::FormFile read = forms::ReadFormFile(first);
  EXPECT_EQ(read.name, "AllOfThem");
  EXPECT_EQ(read.width, 640);
  // Counts just the direct children, so the check box in the panel and the tab sheet with its edit
  // field are not among the 23.
  EXPECT_EQ(read.root.children.size(), 23u);

  TDesignForm* again = newForm();
  again->LoadFromFile(path("all.hfm"));
  EXPECT_EQ(again->FormInfo.Formname, "AllOfThem");
  // 23 palette controls, plus the check box in the panel, the tab sheet and the edit field on it:
  // 26. AllItems counts nested controls too.
  EXPECT_EQ(again->Designer->AllItems().size(), 26u);
  // Saving under another name must still give identical bytes, so the file name may not leak into
  // the contents, and nothing may be lost or reordered by reading.
  EXPECT_EQ(saveAs(again, "again.hfm"), first);
  EXPECT_EQ(again->DesignToString(), form_->DesignToString());
}

// Every property the inspector offers, set to a value of its kind, is one the script host's form reader
// takes.
TEST_F(DesignFormTest, EveryInspectorPropertyIsReadByTheScriptHost) {
  DesignItem* pages = nullptr;
  for (const std::string& c : DesignClasses()) {
    // A tab sheet cannot stand directly on the form. One is made through the New Page command
    // below, so that its properties are covered as well.
    if (c == "TTabSheet")
      continue;
    DesignItem* item = form_->Designer->AddControl(c, nullptr, 1, 1);
    if (c == "TPageControl")
      pages = item;
  }
  ASSERT_NE(pages, nullptr);
  form_->InspectClass(pages);
  form_->NewPageAction->trigger();
  for (DesignItem* item : form_->Designer->AllItems()) {
    form_->InspectClass(item);
    for (const PropDef& def : ClassProperties(item->className())) {
      std::string value;
      switch (def.type) {
        case PropType::Int:
          // List properties are given two lines below, so the valid indexes are 0 and 1, and an
          // ItemIndex of 2 would point past the end.
          value = def.name == "ItemIndex" ? "0" : "2";
          break;
        case PropType::Bool:
          value = "True";
          break;
        case PropType::Enum:
          // Requires that every enumeration property lists at least one value, because back() on
          // an empty list is undefined.
          value = def.values.back();
          break;
        case PropType::Color:
          value = "clRed";
          break;
        case PropType::String:
          value = "x";
          break;
        case PropType::Strings:
          value = "one\ntwo";
          break;
        case PropType::Float:
          value = "36925.5";
          break;
        default:
          // Inside the switch, continue moves the surrounding loop on to the next property, so
          // SetValue is not called for these kinds.
          continue;  // events, pictures and the page references
      }
      if (def.name == "PasswordChar")
        value = "*";
      // The other integer properties get 2, so an upper limit of 50 keeps them inside the range.
      if (def.name == "Max")
        value = "50";
      EXPECT_TRUE(form_->JvInspector1->SetValue(def.name, value)) << item->name() << "." << def.name;
    }
  }
  // The text after << is evaluated just when the check fails, and then the list has an entry, so
  // front() is not called on an empty list.
  EXPECT_TRUE(messages_.named("MyErrorMessage").empty()) << messages_.named("MyErrorMessage").front();
  const forms::FormFile read = forms::ReadFormFile(saveAs(form_, "props.hfm"));
  ASSERT_TRUE(read.accepted);
  // The saved file is loaded into a real script form. A property or value that the loader refuses
  // arrives as an exception, and its text becomes the failure message.
  TForm built(nullptr);
  std::vector<FormHandler> handlers;
  try {
    LoadFormFile(built, read, handlers);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  // The tab sheet counts as a component of the form although it lies inside the page control: 23
  // placed controls and one sheet.
  EXPECT_EQ(built.ComponentCount(), 24);
}

// The surface shows a label's and a panel's caption and a hint as the form file writes them, never as markup.
TEST(DesignSurface, CaptionsAndHintsThatLookLikeMarkupShowAsTyped) {
  // This test uses no fixture, so it has to start the GUI application itself before it creates a
  // widget.
  test::guiApp();
  const QString text = QStringLiteral("<b>Hrad</b> & <i>x</i>");
  for (const char* cls : {"TLabel", "TPanel"}) {
    const forms::FormObject o = forms::ParseFormText(std::string("object C: ") + cls +
                                                     "\r\n  Caption = '<b>Hrad</b> & <i>x</i>'\r\n"
                                                     "  Hint = '<b>Hrad</b> & <i>x</i>'\r\nend\r\n");
    QWidget parent;
    QWidget* w = CreateDesignWidget(cls, &parent);
    Look(cls, w, o);
    // A label's widget can be the QLabel itself, while a panel shows its caption through a label
    // inside it. Both cases end in the same checks.
    QLabel* label = qobject_cast<QLabel*>(w);
    if (!label)
      label = w->findChild<QLabel*>();
    ASSERT_NE(label, nullptr) << cls;
    EXPECT_EQ(label->text(), text) << cls;
    // Qt's rule: an automatic label shows a text that looks like markup as markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << cls;
    // Qt guesses the format of a tool tip from its text. If the tip would be taken as rich text,
    // it is converted to what the user would see, so an escaped tip passes and a raw one that
    // loses its tags fails.
    const QString tip = w->toolTip();
    EXPECT_EQ(Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip, text)
        << cls;
  }
}

TEST_F(DesignFormTest, HeaderRulesOfTheDesignersReader) {
  const std::string controls =
      "object Designer: TJvDesignPanel\r\n  object Button1: TButton\r\n    Left = 3\r\n  end\r\nend\r\n";
  // One header to read and the state expected afterwards; controls is the number of items on the
  // surface.
  struct Case {
    const char* what;
    std::string bytes;
    std::string name, caption;
    int width, height;
    size_t controls;
  };
  // The caption is preset to "Mine" and no case supplies one, so it must survive each load. Keys
  // match in any case, and unusable numbers leave 500 by 300 while the controls still load. A
  // signature in small letters, or a count of 9 with one line present, loads nothing, not even the
  // name X.
  const Case cases[] = {
      {"key spellings", "HARLIXFORM\r\n3\r\nName=Other\r\nWidth=640\r\nHEIGHT=480\r\n" + controls, "Other",
       "Mine", 640, 480, 1},
      {"count 0", "HARLIXFORM\r\n0\r\n" + controls, "HXForm", "Mine", 500, 300, 1},
      {"no numbers", "HARLIXFORM\r\n2\r\nwidth=wide\r\nheight=\r\n" + controls, "HXForm", "Mine", 500, 300,
       1},
      {"not a form file", "harlixform\r\n0\r\n" + controls, "HXForm", "Mine", 500, 300, 0},
      {"short header", "HARLIXFORM\r\n9\r\nname=X\r\n", "HXForm", "Mine", 500, 300, 0},
  };
  for (const Case& c : cases) {
    TDesignForm* f = newForm();
    f->FormInfo.FormCaption = "Mine";
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before it is loaded.
    std::ofstream(path("h.hfm"), std::ios::binary) << c.bytes;
    f->LoadFromFile(path("h.hfm"));
    EXPECT_EQ(f->FormInfo.Formname, c.name) << c.what;
    EXPECT_EQ(f->FormInfo.FormCaption, c.caption) << c.what;
    EXPECT_EQ(f->FormInfo.FormWidth, c.width) << c.what;
    EXPECT_EQ(f->FormInfo.FormHeight, c.height) << c.what;
    EXPECT_EQ(f->Designer->width(), c.width) << c.what;
    EXPECT_EQ(f->Designer->AllItems().size(), c.controls) << c.what;
  }
  // Pictures stored under the old PNG class name come back under the current one.
  std::ofstream(path("png.hfm"), std::ios::binary)
      << "HARLIXFORM\r\n0\r\nobject Designer: TJvDesignPanel\r\n  object Image1: TImage\r\n"
         "    Picture.Data = {\r\n      0A54504E474F626A656374}\r\n  end\r\nend\r\n";
  TDesignForm* f = newForm();
  f->LoadFromFile(path("png.hfm"));
  DesignItem* image = f->Designer->FindItem("Image1");
  ASSERT_NE(image, nullptr);
  // The stored picture data begins with one byte for the length of the class name, and "TPngImage"
  // has 9 letters.
  EXPECT_EQ(image->data.Find("Picture.Data")->text, "\x09TPngImage");
}

TEST_F(DesignFormTest, OutsideChangeIsAnnouncedOnceAndReloads) {
  saveAs(form_, "watched.hfm");
  // The timer's handler is called directly, so the test need not wait. This first call shows that
  // the designer's own save does not count as an outside change.
  form_->Timer1Timer();
  EXPECT_FALSE(messages_.called("MyConfirmMessage"));
  std::ofstream(path("watched.hfm"), std::ios::binary)
      << "HARLIXFORM\r\n1\r\ncaption=Changed\r\nobject Designer: TJvDesignPanel\r\n"
         "  object Button1: TButton\r\n  end\r\nend\r\n";
  // The file is rewritten right after the save, so its time could come out equal on a file system
  // with coarse time stamps. Moving it 5 seconds ahead makes the change certain to be noticed.
  fs::last_write_time(path("watched.hfm"),
                      fs::last_write_time(path("watched.hfm")) + std::chrono::seconds(5));
  messages_.confirmAnswer = mrYes;
  // The first call asks and, answered with yes, reloads. The second finds the new file time
  // already known, so just one question is recorded.
  form_->Timer1Timer();
  form_->Timer1Timer();
  EXPECT_EQ(messages_.named("MyConfirmMessage"),
            std::vector<std::string>{"MyConfirmMessage(" + path("watched.hfm") +
                                     "\r\n\r\nThis file has been modified outside of Harlix!\r\n"
                                     "Do you want to reload it?)"});
  EXPECT_EQ(form_->FormInfo.FormCaption, "Changed");
  EXPECT_NE(form_->Designer->FindItem("Button1"), nullptr);
  // Watching has to go on after the question, or a later outside change would go unnoticed.
  EXPECT_TRUE(form_->Timer1->isActive());
}

// A form text cut off (as while another program still writes it) replaces nothing and says why.
TEST_F(DesignFormTest, UnreadableFormTextKeepsTheDesignersWork) {
  form_->Designer->AddControl("TButton", nullptr, 10, 10);
  form_->FormInfo.FormCaption = "Mine";
  std::ofstream(path("cut.hfm"), std::ios::binary)
      << "HARLIXFORM\r\n1\r\ncaption=Other\r\nobject Designer: TJvDesignPanel\r\n"
         "  object Memo1: TMemo\r\n    Lines.Strings = (\r\n      'half";
  form_->LoadFromFile(path("cut.hfm"));
  EXPECT_NE(form_->Designer->FindItem("Button1"), nullptr);
  EXPECT_EQ(form_->Designer->FindItem("Memo1"), nullptr);
  // The header of the cut file could be read, yet its caption is not taken over: the text must
  // parse as a whole before any of it replaces the design.
  EXPECT_EQ(form_->FormInfo.FormCaption, "Mine");
  EXPECT_EQ(messages_.named("MyErrorMessage").size(), 1u);
}

// A control that cannot be placed is named, so the user knows that a save would leave it out.
TEST_F(DesignFormTest, AControlThatCannotBePlacedIsNamed) {
  std::ofstream(path("sheet.hfm"), std::ios::binary)
      << "HARLIXFORM\r\n0\r\nobject Designer: TJvDesignPanel\r\n  object TabSheet1: TTabSheet\r\n  end\r\n"
         "  object Button1: TButton\r\n  end\r\nend\r\n";
  form_->LoadFromFile(path("sheet.hfm"));
  EXPECT_NE(form_->Designer->FindItem("Button1"), nullptr);
  // A tab sheet needs a page control around it and this one lies directly on the form, so it is
  // left out while the button after it is still loaded.
  EXPECT_EQ(form_->Designer->FindItem("TabSheet1"), nullptr);
  ASSERT_EQ(messages_.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages_.named("MyErrorMessage")[0].find("TabSheet1"), std::string::npos);
}

// Opening a file that is no readable form leaves the designer's own file as it was: a later Save must not
// write the previous design over the file that failed to open.
TEST_F(DesignFormTest, AFileThatFailsToOpenIsNotSavedOver) {
  const std::string mine = saveAs(form_, "mine.hfm");
  // The header announces five key lines and the file ends before the first of them.
  const std::string broken = "HARLIXFORM\r\n5\r\n";  // a header cut short
  std::ofstream(path("broken.hfm"), std::ios::binary) << broken;
  messages_.chosenFile = path("broken.hfm");
  form_->OpenExecute();
  // formname is where the next Save writes, so it may change only after a file was opened
  // successfully.
  EXPECT_EQ(form_->formname, path("mine.hfm"));
  form_->SaveExecute();
  EXPECT_EQ(test::ReadFileBytes(path("broken.hfm")), broken);
  EXPECT_EQ(test::ReadFileBytes(path("mine.hfm")), mine);
}

TEST_F(DesignFormTest, FailedSaveKeepsTheOldFileAndShowsTheError) {
  const std::string old = saveAs(form_, "kept.hfm");
  // Twenty memos make the new text much longer than the old one, so the save is bound to run into
  // the size limit set below.
  for (int i = 0; i < 20; ++i)
    form_->Designer->AddControl("TMemo", nullptr, i, i);
  // Writes beyond the old file's size fail (root ignores permissions, a file size limit does not).
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored, the write call returns an error instead, and the designer can handle it.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Just the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again without special rights.
  small.rlim_cur = old.size();
  setrlimit(RLIMIT_FSIZE, &small);
  const bool ok = form_->SaveExecute();
  // The limit holds for the whole process, so it is lifted before the checks, whose own output to
  // a file could otherwise fail. This is also why the result is kept in ok and checked later.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(test::ReadFileBytes(path("kept.hfm")), old);
  ASSERT_EQ(messages_.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages_.named("MyErrorMessage")[0].find("kept.hfm"), std::string::npos);
}

TEST_F(DesignFormTest, PageCommandsOfAnInspectedPageControl) {
  DesignItem* pages = form_->Designer->AddControl("TPageControl", nullptr, 10, 10);
  // With nothing selected there is no page control to work on, so the pop-up menu must hide the
  // page commands.
  form_->Designer->Select({});
  form_->UpdatePopup();
  EXPECT_FALSE(form_->NewPageAction->isVisible());
  form_->Designer->Select({pages});
  form_->UpdatePopup();
  EXPECT_TRUE(form_->NewPageAction->isVisible() && form_->NewPageAction->isEnabled());
  form_->NewPageAction->trigger();
  form_->NewPageAction->trigger();
  ASSERT_EQ(pages->children.size(), 2u);
  auto* tabs = static_cast<QTabWidget*>(pages->widget);
  EXPECT_EQ(pages->children[0]->name(), "TabSheet1");
  EXPECT_EQ(pages->children[1]->name(), "TabSheet2");
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("TabSheet1"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("TabSheet2"));
  // A new page becomes the active one, so the property names the second sheet after two triggers.
  EXPECT_EQ(prop(pages, "ActivePage"), "TabSheet2");
  EXPECT_EQ(form_->InspectObject, pages);
  form_->NextPageAction->trigger();  // wraps round
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Going back from the first page wraps as well, from index 0 to index 1.
  form_->PrevPageAction->trigger();
  EXPECT_EQ(tabs->currentIndex(), 1);
  // Removes the page being shown, TabSheet2. ActivePage must move to the sheet that is left,
  // because a name without a control could not be resolved when the form is loaded.
  form_->DeletePageAction->trigger();
  ASSERT_EQ(pages->children.size(), 1u);
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(prop(pages, "ActivePage"), "TabSheet1");
  // Names in the combo box: the form's and the controls', sorted.
  QStringList names;
  for (int i = 0; i < form_->ComboBox1->count(); ++i)
    names << form_->ComboBox1->itemText(i);
  EXPECT_EQ(names, (QStringList{"HXForm", "PageControl1", "TabSheet1"}));

  // References follow a rename, a deleted page and a page pasted into another page control, so the script
  // host can still read the form.
  form_->InspectClass(pages->children[0].get());
  ASSERT_TRUE(form_->JvInspector1->SetValue("Name", "Intro"));
  EXPECT_EQ(prop(pages, "ActivePage"), "Intro");
  form_->InspectClass(pages);
  ASSERT_TRUE(form_->JvInspector1->SetValue("Name", "Book"));
  // A sheet stores the name of its page control, so renaming the owner has to update each of its
  // sheets too.
  EXPECT_EQ(prop(pages->children[0].get(), "PageControl"), "Book");
  form_->NewPageAction->trigger();
  form_->Designer->Select({pages->children[0].get()});
  QApplication::clipboard()->clear();
  form_->Designer->CopySelected();
  // The first page control is called Book by now, so the name PageControl1 is free again and goes
  // to this one.
  DesignItem* other = form_->Designer->AddControl("TPageControl", nullptr, 300, 10);
  form_->Designer->Select({other});
  ASSERT_TRUE(form_->Designer->Paste());
  ASSERT_EQ(other->children.size(), 1u);
  // The copied sheet still said Book in the clipboard text. Pasting has to point it at the page
  // control that now holds it.
  EXPECT_EQ(prop(other->children[0].get(), "PageControl"), "PageControl1");
  form_->Designer->Select({pages->children[1].get()});  // the active page
  form_->Designer->DeleteSelected();
  // The deleted sheet was the active one, so the property falls back to the page that remains.
  EXPECT_EQ(prop(pages, "ActivePage"), "Intro");
  const forms::FormFile read = forms::ReadFormFile(saveAs(form_, "pages.hfm"));
  TForm built(nullptr);
  std::vector<FormHandler> handlers;
  try {
    LoadFormFile(built, read, handlers);
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  auto* book = dynamic_cast<TPageControl*>(built.FindComponent(u"Book"));
  ASSERT_NE(book, nullptr);
  // Book had Intro and one more page, which was deleted. The pasted copy belongs to the other page
  // control and must not be counted here.
  EXPECT_EQ(book->PageCount(), 1);
}

TEST_F(DesignFormTest, ClosingAsksOnlyWithASelection) {
  DesignItem* button = form_->Designer->AddControl("TButton", nullptr, 10, 10);
  form_->Designer->ClearSelection();
  form_->show();
  form_->close();
  EXPECT_FALSE(messages_.called("MyConfirmMessage"));
  form_->Designer->Select({button});
  // The first close just hid the window, because delete-on-close is off in this fixture, so the
  // same object can be shown and closed again.
  form_->show();
  form_->close();
  EXPECT_EQ(messages_.named("MyConfirmMessage"),
            std::vector<std::string>{"MyConfirmMessage(Do you want to save your current work?)"});
}

// Yes to saving whose write fails keeps the window and its controls: closing, "New" and "Open..." go no
// further.
TEST_F(DesignFormTest, FailedSaveOnCloseKeepsTheWindowAndItsControls) {
  saveAs(form_, "held.hfm");
  DesignItem* button = form_->Designer->AddControl("TButton", nullptr, 10, 10);
  // The file's place is taken by a folder with something in it: the save cannot replace it.
  fs::remove(path("held.hfm"));
  fs::create_directories(fs::path(path("held.hfm")) / "inside");
  messages_.confirmAnswer = mrYes;
  form_->show();
  // Closing asks about saving just when something is selected, so the selection is what leads to
  // the save that fails.
  form_->Designer->Select({button});
  // close() returns false when the window refuses, which is what keeps the unsaved controls alive.
  EXPECT_FALSE(form_->close());
  EXPECT_TRUE(form_->isVisible());
  form_->Designer->Select({button});
  form_->NewExecute();
  EXPECT_NE(form_->Designer->FindItem("Button1"), nullptr);
  EXPECT_EQ(form_->formname, path("held.hfm"));
  // One message from the refused close and one from New: both tried to save and both stopped
  // there.
  EXPECT_EQ(messages_.named("MyErrorMessage").size(), 2u);
  // Once the file can be written, closing saves and closes.
  fs::remove_all(path("held.hfm"));
  form_->Designer->Select({button});
  EXPECT_TRUE(form_->close());
  EXPECT_FALSE(form_->isVisible());
  EXPECT_NE(test::ReadFileBytes(path("held.hfm")).find("object Button1: TButton"), std::string::npos);
}

TEST_F(DesignFormTest, ClipboardCommandsAndSelectParent) {
  DesignItem* panel = form_->Designer->AddControl("TPanel", nullptr, 10, 10);
  DesignItem* button = form_->Designer->AddControl("TButton", panel, 5, 6);
  form_->InspectClass(button);
  form_->JvInspector1->SetValue("Caption", "Go");
  form_->show();
  form_->activateWindow();
  overlay(form_)->setFocus();
  // Activation and focus changes arrive as events, so they are delivered before the commands are
  // triggered.
  QCoreApplication::processEvents();
  form_->Designer->Select({button});
  form_->SelectParentAction->trigger();
  ASSERT_EQ(form_->Designer->Selection().size(), 1u);
  EXPECT_EQ(form_->Designer->Selection()[0], panel);
  form_->UpdatePopup();
  EXPECT_FALSE(form_->SelectParentAction->isEnabled());  // the panel lies on the form itself

  // Copy and paste the panel: a copy with new names beside it.
  form_->CopyAction->trigger();
  EXPECT_TRUE(TDesignSurface::CanPaste());
  form_->Designer->ClearSelection();
  form_->PasteAction->trigger();
  DesignItem* copy = form_->Designer->FindItem("Panel2");
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->children.size(), 1u);
  EXPECT_EQ(copy->children[0]->name(), "Button2");
  EXPECT_EQ(prop(copy->children[0].get(), "Caption"), "Go");
  // Positions are relative to the parent. The pasted panel may move, but the button inside it
  // keeps its place.
  EXPECT_EQ(prop(copy->children[0].get(), "Left"), "5");
  // Cut the copy's button, paste it into the first panel.
  form_->Designer->Select({copy->children[0].get()});
  form_->CutAction->trigger();
  // Cutting destroys the item, since the parent's list owns it, so the pointer used for the
  // selection above must not be used again.
  EXPECT_TRUE(copy->children.empty());
  EXPECT_EQ(form_->Designer->FindItem("Button2"), nullptr);
  form_->Designer->Select({panel});
  // With a panel selected, paste puts the control into it. The cut freed the name Button2, so the
  // pasted button can carry it again.
  form_->PasteAction->trigger();
  EXPECT_EQ(panel->children.size(), 2u);
  EXPECT_NE(form_->Designer->FindItem("Button2"), nullptr);
  // Delete takes the panel and its controls.
  form_->Designer->Select({panel});
  form_->DeleteAction->trigger();
  EXPECT_EQ(form_->Designer->FindItem("Panel1"), nullptr);
  EXPECT_EQ(form_->Designer->FindItem("Button1"), nullptr);
  // Panel1 went with both of its buttons, and Panel2 was emptied by the cut, so Panel2 alone is
  // left.
  EXPECT_EQ(form_->Designer->AllItems().size(), 1u);
  // Clipboard text that is no component text pastes nothing.
  QApplication::clipboard()->setText("object");
  EXPECT_FALSE(form_->PasteAction->isEnabled());
}

TEST_F(DesignFormTest, MouseAndKeysPlaceMoveAndResize) {
  form_->show();
  QWidget* over = overlay(form_);
  ASSERT_NE(over, nullptr);
  form_->PaletteClick("TButton", false);
  // The overlay receives the click, and its position becomes the new control's Left and Top.
  QTest::mouseClick(over, Qt::LeftButton, {}, QPoint(30, 40));
  DesignItem* button = form_->Designer->FindItem("Button1");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(prop(button, "Left"), "30");
  EXPECT_EQ(prop(button, "Top"), "40");
  EXPECT_TRUE(form_->DesignClass.empty());  // one placement, then select mode
  EXPECT_EQ(form_->JvInspector1->Heading(), "Button1: TButton");
  // Switches the file leaves out show what they stand for: a new button is enabled and visible.
  EXPECT_EQ(form_->JvInspector1->Value("Enabled"), "True");
  EXPECT_EQ(form_->JvInspector1->Value("Visible"), "True");
  EXPECT_EQ(form_->JvInspector1->Value("Default"), "False");
  // The inspector shows the default while nothing is stored, so the switch stays out of the saved
  // file.
  EXPECT_EQ(prop(button, "Enabled"), "<none>");
  // Sticky: Shift held on the palette button places on every click.
  form_->PaletteClick("TLabel", true);
  QTest::mouseClick(over, Qt::LeftButton, {}, QPoint(200, 10));
  QTest::mouseClick(over, Qt::LeftButton, {}, QPoint(200, 60));
  EXPECT_NE(form_->Designer->FindItem("Label2"), nullptr);
  // An empty class name ends sticky placement; otherwise the press below would place another label
  // instead of dragging the button.
  form_->PaletteClick("", false);

  // Drag the button by 10, 5.
  QTest::mousePress(over, Qt::LeftButton, {}, QPoint(35, 45));
  // Built by hand so that the event reports the left button as still held during the move, which
  // is what makes it a drag. From (35, 45) to (45, 50) is 10 right and 5 down, so the button goes
  // from 30, 40 to 40, 45.
  QMouseEvent move(QEvent::MouseMove, QPointF(45, 50), over->mapToGlobal(QPointF(45, 50)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(over, &move);
  QTest::mouseRelease(over, Qt::LeftButton, {}, QPoint(45, 50));
  EXPECT_EQ(prop(button, "Left"), "40");
  EXPECT_EQ(prop(button, "Top"), "45");
  // Ctrl moves, Shift resizes by one pixel.
  form_->Designer->Select({button});
  QTest::keyClick(over, Qt::Key_Right, Qt::ControlModifier);
  QTest::keyClick(over, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(prop(button, "Left"), "41");
  // The button was 25 high, and one Shift+Down makes it 26. Left went from 40 to 41 through the
  // Ctrl key before.
  EXPECT_EQ(prop(button, "Height"), "26");
  // Escape and Delete keys on the surface do nothing by themselves.
  QTest::keyClick(over, Qt::Key_Escape);
  EXPECT_EQ(form_->Designer->Selection().size(), 1u);
  // A click on the empty surface selects the form.
  QTest::mouseClick(over, Qt::LeftButton, {}, QPoint(400, 250));
  EXPECT_EQ(form_->JvInspector1->Heading(), "HXForm: TForm");
  // A null InspectObject stands for the form itself, which is not an item on the surface.
  EXPECT_EQ(form_->InspectObject, nullptr);
}

// The choice boxes of the inspector show the value a control has, also one no file names yet.
TEST_F(DesignFormTest, ChoiceBoxesShowTheCurrentValue) {
  // Finds the row by its property name and returns the text of the combo box in its second column.
  // A missing row or another kind of editor gives "<no box>", so the comparison fails with a
  // readable value.
  auto shown = [this](const char* name) {
    QTreeWidgetItem* head = form_->JvInspector1->topLevelItem(0);
    for (int i = 0; i < head->childCount(); ++i)
      if (head->child(i)->text(0) == QLatin1String(name))
        if (auto* box = qobject_cast<QComboBox*>(form_->JvInspector1->itemWidget(head->child(i), 1)))
          return box->currentText().toStdString();
    return std::string("<no box>");
  };
  // Defaults belong to the class and not to the property name alone: Alignment is taLeftJustify
  // for a label but taCenter for a panel. None of these values is set before it is read.
  struct {
    const char* className;
    const char* property;
    const char* value;
  } cases[] = {
      {"TLabel", "Alignment", "taLeftJustify"},
      {"TLabel", "Layout", "tlTop"},
      {"TLabel", "Align", "alNone"},
      {"TPanel", "Alignment", "taCenter"},
      {"TPanel", "BevelOuter", "bvRaised"},
      {"TBitBtn", "Layout", "blGlyphLeft"},
      {"TScrollBox", "BorderStyle", "bsSingle"},
  };
  for (const auto& c : cases) {
    form_->InspectClass(form_->Designer->AddControl(c.className, nullptr, 1, 2));
    EXPECT_EQ(shown(c.property), c.value) << c.className << "." << c.property;
  }
  DesignItem* label = form_->Designer->AddControl("TLabel", nullptr, 10, 20);
  form_->InspectClass(label);
  ASSERT_TRUE(form_->JvInspector1->SetValue("Align", "alClient"));
  EXPECT_EQ(shown("Align"), "alClient");
  EXPECT_EQ(prop(label, "Align"), "alClient");
}

// The designer draws where the form ends; its Source page names the form while the file keeps its panel.
TEST_F(DesignFormTest, TheFormsOutlineAndItsSource) {
  form_->show();
  QCoreApplication::processEvents();
  const QImage shot = form_->Designer->grab().toImage();
  // The form is empty, so the pixel in the middle has the background colour that the edge is
  // compared with.
  const QColor inside = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  int edge = 0;
  for (int y = 0; y < shot.height(); ++y)
    edge += shot.pixelColor(0, y) != inside ? 1 : 0;
  // A quarter of the column is enough, so a dashed or dotted outline passes too: a picture 300
  // pixels high needs at least 76 differing pixels.
  EXPECT_GT(edge, shot.height() / 4) << "no outline on the left edge";

  form_->JvInspector1->SetValue("Name", "Survey");
  form_->PageControl1->setCurrentIndex(1);
  const QString source = form_->SourceView->toPlainText();
  // The view shows the form under its own name and class, while the saved file keeps the fixed
  // name Designer that the reader expects.
  EXPECT_TRUE(source.startsWith(QStringLiteral("object Survey: TForm\n"))) << source.toStdString();
  EXPECT_NE(saveAs(form_, "survey.hfm").find("object Designer: TJvDesignPanel\r\n"), std::string::npos);
}

TEST_F(DesignFormTest, InspectorRowsAndRefusedValues) {
  DesignItem* check = form_->Designer->AddControl("TCheckBox", nullptr, 1, 2);
  form_->InspectClass(check);
  EXPECT_EQ(form_->JvInspector1->Heading(), "CheckBox1: TCheckBox");
  const std::vector<std::string> names = form_->JvInspector1->Names();
  EXPECT_EQ(names.front(), "Name");
  EXPECT_NE(std::find(names.begin(), names.end(), "Checked"), names.end());
  // Booleans are check boxes.
  QTreeWidgetItem* head = form_->JvInspector1->topLevelItem(0);
  QWidget* editor = nullptr;
  for (int i = 0; i < head->childCount(); ++i)
    if (head->child(i)->text(0) == "Checked")
      editor = form_->JvInspector1->itemWidget(head->child(i), 1);
  // If the row is missing, editor is still null and the cast gives null as well, so the test stops
  // here before the pointer is used.
  ASSERT_NE(qobject_cast<QCheckBox*>(editor), nullptr);
  static_cast<QCheckBox*>(editor)->setChecked(true);
  // Lets any work that the inspector queued for the change finish before the stored value is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(prop(check, "Checked"), "True");

  EXPECT_FALSE(form_->JvInspector1->SetValue("Left", "x"));
  form_->Designer->AddControl("TButton", nullptr, 50, 50);
  // The check box is inspected again so that the names below are tried on it and not on the new
  // button, for which Button1 would be no duplicate.
  form_->InspectClass(check);
  EXPECT_FALSE(form_->JvInspector1->SetValue("Name", "Button1"));
  EXPECT_FALSE(form_->JvInspector1->SetValue("Name", "1st"));
  // A refused value returns false, and each of the three gives one message with its own reason: no
  // number, a name already in use, and a name that begins with a digit.
  EXPECT_EQ(messages_.named("MyErrorMessage"),
            (std::vector<std::string>{"MyErrorMessage('x' is not a valid integer value)",
                                      "MyErrorMessage(A component named Button1 already exists)",
                                      "MyErrorMessage('1st' is not a valid component name)"}));
  EXPECT_TRUE(form_->JvInspector1->SetValue("Name", "Agree"));
  EXPECT_EQ(form_->JvInspector1->Heading(), "Agree: TCheckBox");
  // A picture file becomes the image's data under its class name; bitmaps and JPEG pictures with their
  // length.
  EXPECT_EQ(TInspectorPictureItem::PictureData("x.PNG", "png"),
            "\x09TPngImage"
            "png");
  // The length is given because the text contains zero bytes: 1 byte for the name length, 7 for
  // TBitmap, 4 for the picture's length with the lowest byte first, and 2 for the data make 14.
  EXPECT_EQ(TInspectorPictureItem::PictureData("x.bmp", "bm"), std::string("\x07TBitmap\x02\0\0\0bm", 14));
}

TEST_F(DesignFormTest, PreviewLetsTheControlsWork) {
  form_->show();
  DesignItem* check = form_->Designer->AddControl("TCheckBox", nullptr, 10, 10);
  auto* box = static_cast<QCheckBox*>(check->widget);
  QWidget* over = overlay(form_);
  // The point lies over the check box, but the overlay is on top and takes the click, so the box
  // does not change.
  QTest::mouseClick(over, Qt::LeftButton, {}, QPoint(15, 15));
  EXPECT_FALSE(box->isChecked());  // designing: the click selects
  form_->PreviewAction->trigger();
  EXPECT_FALSE(form_->Designer->Active());
  EXPECT_FALSE(over->isVisible());
  // With the overlay hidden the click goes to the control itself, near its left edge where the
  // mark is drawn.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
  EXPECT_TRUE(box->isChecked());
  form_->PreviewAction->trigger();
  EXPECT_TRUE(form_->Designer->Active());
  EXPECT_TRUE(over->isVisible());
}

// The form that designer_startup.sh hands to the real program: laid out in the designer and saved into the
// folder HX_DESIGN_OUT names (here when unset), read back by the script host's reader.
TEST_F(DesignFormTest, FormForTheStartupScript) {
  form_->Designer->ClearSelection();
  form_->JvInspector1->SetValue("Name", "Pick");
  form_->JvInspector1->SetValue("Caption", "Choose");
  form_->JvInspector1->SetValue("Width", "320");
  DesignItem* edit = form_->Designer->AddControl("TEdit", nullptr, 8, 8);
  form_->InspectClass(edit);
  form_->JvInspector1->SetValue("Text", "typed");
  DesignItem* check = form_->Designer->AddControl("TCheckBox", nullptr, 8, 40);
  form_->InspectClass(check);
  form_->JvInspector1->SetValue("Checked", "True");
  DesignItem* combo = form_->Designer->AddControl("TComboBox", nullptr, 8, 70);
  form_->InspectClass(combo);
  form_->JvInspector1->SetValue("Items.Strings", "red\ngreen\nblue");
  DesignItem* pages = form_->Designer->AddControl("TPageControl", nullptr, 8, 100);
  form_->InspectClass(pages);
  form_->NewPageAction->trigger();
  form_->NewPageAction->trigger();
  DesignItem* button = form_->Designer->AddControl("TButton", nullptr, 200, 8);
  form_->InspectClass(button);
  form_->JvInspector1->SetValue("OnClick", "ButtonClick");
  const char* out = std::getenv("HX_DESIGN_OUT");
  // The saveAs helper would always write into the test's own folder, so the path is put together
  // here and the command is called directly.
  const fs::path file = fs::path(out ? out : (env_.root() / "script").string()) / "Pick.hfm";
  messages_.chosenFile = file.string();
  form_->SaveAsExecute();
  const forms::FormFile read = forms::ReadFormFile(test::ReadFileBytes(file));
  EXPECT_EQ(read.name, "Pick");
  EXPECT_EQ(read.width, 320);
  // The edit field, check box, combo box, page control and button, in the order they were added.
  // Index 3 is therefore the page control with its two sheets.
  ASSERT_EQ(read.root.children.size(), 5u);
  EXPECT_EQ(read.root.children[3].children.size(), 2u);
  EXPECT_TRUE(messages_.named("MyErrorMessage").empty());
}

// Every action of the window's menus and the surface's pop-up menu runs something.
TEST_F(DesignFormTest, EveryReachableActionRunsSomething) {
  const QStringList dead = test::DeadActions({form_});
  EXPECT_TRUE(dead.isEmpty()) << dead.join(QStringLiteral("\n")).toStdString();
}

}  // namespace
}  // namespace hx::scriptgui
