// The tag editor, its entry dialog and the tag tool, on a database file of the main window. What the
// database holds is read back through Debian's sqlite3 shell, an independent reader of the file.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <set>

#include "app/gui/tags/tageditform.h"
#include "app/gui/tags/tagform.h"
#include "app/gui/tags/tagtoolform.h"
#include "core/geo/geo.h"
#include "core/geo/tags.h"
#include "model/dbfiles.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

// Opens a generated database of three caches in the main window and gives the first one two tags.
// The tests replace the forms' runEditor and runEntry hooks to answer without a modal loop, and
// look at the result in two ways: tagsOf reads through the program's own connection and sees
// uncommitted work, while dump sees only what was committed.
class TagFormsTest : public test::MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // Comes before the lines below, which fill and tag the caches of the database it opens.
    ASSERT_TRUE(form->DBopen("harlix"));
    test::GenerateCaches(*CacheDB, 3, 1);
    geo_.SetID(code(1));
    geo_.TagAdd("colour", "red");
    geo_.TagAdd("size", "big");
  }
  static std::string code(int i) { return test::GenCode(i); }

  // The file's content as sqlite3 dumps it: what another reader of the database sees.
  std::string dump() {
    // A separate process with its own connection, so changes in a transaction still open here do
    // not show. It needs sqlite3 on the PATH.
    QProcess p;
    p.start(QStringLiteral("sqlite3"),
            {QString::fromStdString(DbFileName("harlix")), QStringLiteral(".dump")});
    EXPECT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
  }
  // Loads the tags through a new TGeo, so nothing held by geo_ can hide the database's state. Each
  // entry reads "category=value", and the set makes the order irrelevant.
  std::set<std::string> tagsOf(const std::string& c) {
    TGeo g;
    g.SetID(c);
    const auto& t = g.Tags();
    return {t.begin(), t.end()};
  }
  // The entry dialog answers with category and value (and "Any value").
  static std::function<bool(TTagEditForm&)> enter(const char* cat, const char* val, bool any = false) {
    // The lambda copies the pointers and not the characters, so cat and val must outlive it;
    // string literals do. Returning true stands for OK in the entry dialog.
    return [=](TTagEditForm& f) {
      f.ComboBox1->setEditText(QString::fromUtf8(cat));
      f.ComboBox2->setEditText(QString::fromUtf8(val));
      f.CheckBox1->setChecked(any);
      return true;
    };
  }
  // Lines read category, TAB, value and must match exactly once. The ASSERT leaves only this
  // helper, so a caller goes on after a failure here.
  static void selectItem(TTagForm& f, const QString& text) {
    const auto items = f.ListBox1->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text.toStdString();
    f.ListBox1->setCurrentItem(items.first());
  }
  QStringList shown(TTagForm& f) {
    QStringList out;
    for (int i = 0; i < f.ListBox1->count(); ++i)
      out << f.ListBox1->item(i)->text();
    return out;
  }

  // The cache under edit: the first one after SetUp, until a test gives it another id.
  TGeo geo_;
};

TEST_F(TagFormsTest, SingleEditsShowAtOnceAndCancelRestoresTheDatabase) {
  const std::string before = dump();
  TTagForm f(form->WorkList(), form.get());
  // Runs in place of the editor's modal loop; its return value is what ShowSingle takes as the
  // user's answer.
  f.runEditor = [&](TTagForm& t) {
    EXPECT_EQ(t.Label1->text().toStdString(), code(1) + " " + geo_.Name());
    // A name that looks like markup would be shown as markup by an automatic label.
    EXPECT_EQ(t.Label1->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown(t), (QStringList{"colour\tred", "size\tbig"}));
    // The answer is set before each action, because the action asks for its entry while it runs.
    t.runEntry = enter("trip", "spring");
    t.TagAddExecute();
    selectItem(t, QStringLiteral("colour\tred"));
    t.runEntry = enter("colour", "blue");
    t.TagEditExecute();
    // The edit has rebuilt or changed lines, so the one to delete is looked up again by its text.
    selectItem(t, QStringLiteral("size\tbig"));
    t.TagDeleteExecute();
    EXPECT_EQ(shown(t), (QStringList{"colour\tblue", "trip\tspring"}));
    // After an add, an edit and a delete, Cancel has to undo all three.
    return int(QDialog::Rejected);
  };
  EXPECT_EQ(f.ShowSingle(geo_), QDialog::Rejected);
  EXPECT_FALSE(CacheDB->InTransaction());
  // Equal dumps show that the file is back to its old content, which the closed transaction alone
  // would not prove.
  EXPECT_EQ(dump(), before);

  f.runEditor = [&](TTagForm& t) {
    t.runEntry = enter("trip", "spring");
    t.TagAddExecute();
    return int(QDialog::Accepted);
  };
  EXPECT_EQ(f.ShowSingle(geo_), QDialog::Accepted);
  EXPECT_FALSE(CacheDB->InTransaction());
  // Read by the other process, so the new value was really committed and is not just pending.
  EXPECT_NE(dump().find("'spring'"), std::string::npos);
}

TEST_F(TagFormsTest, CancelKeepsAnOuterTransactionOpenAndItsWork) {
  const std::string before = dump();
  // Opens a transaction before the editor does, so the editor's own work is nested in it.
  CacheDB->Start("");
  geo_.TagAdd("outer", "work");
  TTagForm f(form->WorkList(), form.get());
  f.runEditor = [&](TTagForm& t) {
    t.runEntry = enter("inner", "edit");
    t.TagAddExecute();
    return int(QDialog::Rejected);
  };
  f.ShowSingle(geo_);
  ASSERT_TRUE(CacheDB->InTransaction());
  // "inner=edit" is gone and "outer=work" is still there: Cancel goes back only to the state at
  // which the editor opened.
  EXPECT_EQ(tagsOf(code(1)), (std::set<std::string>{"colour=red", "outer=work", "size=big"}));
  EXPECT_EQ(dump(), before);  // nothing was committed on the outer transaction's behalf
  // Ends the outer transaction; with "outer=work" gone too, its work was still pending until here.
  CacheDB->Rollback("");
  EXPECT_EQ(tagsOf(code(1)), (std::set<std::string>{"colour=red", "size=big"}));
}

TEST_F(TagFormsTest, EditTagsActionOnSelectedLinesAddsAndRemovesAnyValue) {
  TWorkList& list = form->WorkList();
  for (int i = 1; i <= 3; ++i) {
    TGeo g;
    g.LoadByGC(code(i));
    list.AddCache(g);
  }
  // Caches 1 and 2 are selected and 3 is not, so 3 shows whether the action keeps to the
  // selection.
  list.SetSelected(list.FindGeoID(code(1)), true);
  list.SetSelected(list.FindGeoID(code(2)), true);
  QAction* edit = form->action(QStringLiteral("TagsEdit"));
  ASSERT_TRUE(edit && edit->isEnabled());
  // OnNextModal gives up silently if no window opens; without this flag the callback's checks
  // could be skipped unnoticed.
  bool seen = false;
  test::OnNextModal([&](QWidget* w) {
    auto* t = dynamic_cast<TTagForm*>(w);
    ASSERT_NE(t, nullptr);
    seen = true;
    // With several caches there is no single tag list to pick from, so adding and deleting go
    // through the entry dialog alone.
    EXPECT_FALSE(t->TagEdit->isEnabled());
    EXPECT_FALSE(t->ListBox1->isEnabled());
    t->runEntry = enter("colour", "green");
    t->TagAddExecute();
    // With "Any value" ticked the empty value does not matter: "size=big" goes from cache 1, and
    // cache 2, which has no size tag, is left as it is.
    t->runEntry = enter("size", "", true);
    t->TagDeleteExecute();
    t->accept();
  });
  edit->trigger();
  EXPECT_TRUE(seen);
  EXPECT_EQ(tagsOf(code(1)), (std::set<std::string>{"colour=green", "colour=red"}));
  EXPECT_EQ(tagsOf(code(2)), (std::set<std::string>{"colour=green"}));
  EXPECT_EQ(tagsOf(code(3)), std::set<std::string>{});
  EXPECT_FALSE(CacheDB->InTransaction());
}

TEST_F(TagFormsTest, EntryDialogValueInAndOut) {
  TTagEditForm e;
  // The last argument decides whether "Any value" can be ticked: false disables the check box
  // here, true enables it below.
  e.Prepare("colour", "red", false);
  EXPECT_EQ(e.Category(), "colour");
  EXPECT_EQ(e.Value(), "red");
  EXPECT_FALSE(e.CheckBox1->isEnabled());
  EXPECT_GE(e.ComboBox1->findText(QStringLiteral("size")), 0);
  EXPECT_GE(e.ComboBox2->findText(QStringLiteral("red")), 0);  // values of the typed category
  e.Prepare("", "", true);
  EXPECT_TRUE(e.CheckBox1->isEnabled());
  e.CheckBox1->click();
  EXPECT_TRUE(e.AnyValue());
  EXPECT_FALSE(e.ComboBox2->isEnabled());
}

// The rename prompt names the category: a name that looks like markup shows as typed.
TEST_F(TagFormsTest, TagToolPromptWithACategoryThatLooksLikeMarkupShowsAsTyped) {
  TTagToolForm tool;
  const QString prompt = QStringLiteral("Enter new name for category \"<b>Hrad</b> & <i>x</i>\": ");
  QString shown;
  test::OnNextModal([&](QWidget* w) {
    for (QLabel* l : w->findChildren<QLabel*>())
      if (!l->text().isEmpty())
        shown = Qt::mightBeRichText(l->text()) && l->textFormat() != Qt::PlainText
                    ? QTextDocumentFragment::fromHtml(l->text()).toPlainText()
                    : l->text();
    // Closing without OK is what makes inputText return no value.
    static_cast<QDialog*>(w)->reject();
  });
  EXPECT_FALSE(tool.inputText(QStringLiteral("T"), prompt).has_value());
  // Both sides are trimmed, so the space at the end of the prompt does not count.
  EXPECT_EQ(shown.trimmed(), prompt.trimmed());
}

TEST_F(TagFormsTest, TagToolExportsImportsRenamesAndDeletesCategories) {
  TTagToolForm tool;
  tool.FillCategories();
  // Picks a category by its exact name. It is called again after an import or a rename, as the new
  // name has to be found in the refreshed list.
  auto select = [&](const char* text) {
    const auto items = tool.ListBox4->findItems(QString::fromUtf8(text), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << text;
    tool.ListBox4->setCurrentItem(items.first());
  };
  geo_.SetID(code(2));
  // Quotes inside a value have to be escaped in the CSV file; the import below shows that they
  // survive the way out and back.
  geo_.TagAdd("colour", "say \"hi\"");
  select("colour");
  messages->chosenFile = (env.root() / "colour").string();  // the default extension is added
  tool.ExportExecute();
  ASSERT_TRUE(std::filesystem::exists(env.root() / "colour.csv"));

  messages->chosenFile = (env.root() / "colour.csv").string();
  // The blanks around the name are trimmed, so the imported category is "copy".
  tool.inputText = [](const QString&, const QString&) { return std::optional<std::string>("  copy "); };
  tool.ImportExecute();
  // The import adds the exported values under the new category and leaves "colour" as it was, for
  // both caches.
  EXPECT_EQ(tagsOf(code(1)), (std::set<std::string>{"colour=red", "copy=red", "size=big"}));
  EXPECT_EQ(tagsOf(code(2)), (std::set<std::string>{"colour=say \"hi\"", "copy=say \"hi\""}));
  // colour, copy and size.
  EXPECT_EQ(tool.ListBox4->count(), 3);

  select("copy");
  tool.inputText = [](const QString&, const QString&) { return std::optional<std::string>("twin"); };
  tool.RenameExecute();
  EXPECT_EQ(tagsOf(code(2)), (std::set<std::string>{"colour=say \"hi\"", "twin=say \"hi\""}));

  select("twin");
  // A no must leave both tags of cache 2; the same call with a yes then removes "twin" and keeps
  // "colour".
  messages->confirmAnswer = mrNo;
  tool.DeleteExecute();
  EXPECT_EQ(tagsOf(code(2)).size(), 2u);
  messages->confirmAnswer = mrYes;
  tool.DeleteExecute();
  EXPECT_EQ(tagsOf(code(2)), (std::set<std::string>{"colour=say \"hi\""}));
  EXPECT_EQ(tool.ListBox4->count(), 2);
  EXPECT_TRUE(errors().empty()) << errors().front();
}

}  // namespace
}  // namespace hx
