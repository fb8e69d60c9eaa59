// The painting of the working list: what each cell draws (colours, images, fonts), the header's sort cycle
// through the view, the script cells' cache as lines change, and a screenshot with a few pixels checked.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <filesystem>

#include "app/gui/list/worklistdelegate.h"
#include "app/gui/list/worklistmodel.h"
#include "core/base/configrec.h"
#include "tests/model/geocol_fixture.h"
#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "harlix-list-paint-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QApplication(argc, argv);
  return *app;
}

std::string ImageBytes(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return bytes.toStdString();
}

// A w x h picture of one colour with a differently coloured bottom-left pixel.
QImage TwoColours(QImage::Format format, QColor fill, QColor corner, int w = 6, int h = 4) {
  QImage image(w, h, format);
  image.fill(fill);
  image.setPixelColor(0, h - 1, corner);
  return image;
}

// ----- what a cell draws
// ------------------------------------------------------------------------------------------

class CellPaintPlanTest : public ::testing::Test {
 protected:
  CellPaintPlanTest() {
    App();
    for (int i = 0; i < 9; ++i)
      cfg_.ListColor[i] = 0x102030u * static_cast<uint32_t>(i + 1);
  }
  TCellPaint plan(const TTreeData& data, TColId id, TCellPaintState state = {}, int cellBackground = -1,
                  bool selected = false, std::vector<std::string> pictures = {}) {
    TTreeRec rec;
    static_cast<TTreeData&>(rec) = data;
    TColRec col;
    col.setId(id);
    col.setAlign(id == ci_distance ? ca_right : ca_left);
    TCellContent cell;
    cell.text = ColumnFieldText(rec, id, cfg_);
    cell.background = cellBackground;
    cell.pictures = std::move(pictures);
    return CellPaintPlan(rec, col, cell, selected, state, kFont, cfg_);
  }

  static constexpr uint32_t kFont = 0x0A0B0C;
  TConfigRec cfg_;
};

TEST_F(CellPaintPlanTest, LinesGetTheirColoursImagesAndFonts) {
  const auto& lc = cfg_.ListColor;
  TTreeData plain;
  plain.id = "GC1";
  plain.info = "TMA2";
  plain.x = 50;
  plain.azimut = 90;
  TTreeData found = plain, owned = plain, archived = plain, disabled = plain, noted = plain, ghost = plain,
            dummy = plain, userWpt, wpt;
  found.isfound = true;
  found.found = 45000;
  owned.isfound = owned.isowner = true;
  archived.cachestatus = 2;
  archived.listing = true;
  disabled.cachestatus = 1;
  disabled.comment = true;
  noted.haveattach = true;
  noted.havewaypoint = true;
  ghost.ghost = true;
  ghost.cachestatus = 1;
  dummy.dummy = true;
  userWpt.iswaypoint = userWpt.isuserwaypoint = true;
  userWpt.info = "P";
  wpt.iswaypoint = true;
  wpt.info = "T";
  wpt.havefinal = true;  // a waypoint line's colour ignores the cache flags

  struct Case {
    const char* what;
    const TTreeData* line;
    TColId id;
    uint32_t background;
    uint32_t text;
    int image;
  };
  const Case cases[] = {
      {"plain name", &plain, ci_name, lc[0], kFont, -1},
      {"plain type", &plain, ci_info, lc[0], kFont, 10},
      {"plain code", &plain, ci_id, lc[0], kFont, 0},
      {"plain distance: east", &plain, ci_distance, lc[0], kFont, 4},
      {"found code", &found, ci_id, lc[3], kFont, 1},
      {"owned beats found", &owned, ci_name, lc[5], kFont, -1},
      {"archived", &archived, ci_name, lc[4], kFont, -1},
      {"disabled with comment", &disabled, ci_name, lc[0], lc[6], -1},
      {"attachment, waypoints", &noted, ci_name, lc[1], lc[7], -1},
      {"ghost beats disabled", &ghost, ci_name, lc[0], lc[8], -1},
      {"dummy: no direction", &dummy, ci_distance, lc[0], lc[8], -1},
      {"user waypoint parking", &userWpt, ci_info, lc[2], kFont, 24},
      {"waypoint trailhead", &wpt, ci_info, lc[1], kFont, 22},
      {"waypoint without position", &wpt, ci_distance, lc[1], kFont, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TCellPaint p = plan(*c.line, c.id);
    EXPECT_EQ(p.background, c.background);
    EXPECT_EQ(p.textColor, c.text);
    EXPECT_EQ(p.image, c.image);
    EXPECT_TRUE(p.drawText);
    EXPECT_FALSE(p.statusFont);
    EXPECT_TRUE(p.statusIcons.empty());
    EXPECT_EQ(p.align, c.id == ci_distance ? ca_right : ca_left);
  }

  // The status column draws marks in place of its text, in the status font; a script picture brings the
  // text back and drops the marks.
  TCellPaint status = plan(archived, ci_status);
  EXPECT_TRUE(status.statusFont);
  EXPECT_FALSE(status.drawText);
  std::vector<std::pair<int, int>> marks;
  for (const TStatusIcon& i : status.statusIcons)
    marks.emplace_back(i.x, i.image);
  EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{0, 33}, {8, 34}}));
  status = plan(archived, ci_status, {}, -1, false, {"picture"});
  EXPECT_TRUE(status.statusFont);
  EXPECT_TRUE(status.drawText);
  EXPECT_TRUE(status.statusIcons.empty());
  EXPECT_TRUE(plan(plain, ci_status).statusIcons.empty());
  EXPECT_TRUE(plan(plain, ci_name, {}, -1, true).selected);
}

TEST_F(CellPaintPlanTest, ShadingDarkensEachChannelDownToZero) {
  TTreeData archived;
  archived.cachestatus = 2;
  cfg_.ListColor[4] = 0x08FF40;  // blue 08, green FF, red 40
  struct Case {
    const char* what;
    TCellPaintState state;
    int cellBackground;
    uint32_t want;
  };
  const Case cases[] = {
      {"plain", {}, -1, 0x08FF40},
      {"odd row", {true, false, false, false}, -1, 0x00EF30},
      {"focused line of one selected", {false, true, false, false}, -1, 0x08FF40},
      {"focused line of several", {false, true, true, false}, -1, 0x00AF00},
      {"focused cell", {false, true, false, true}, -1, 0x00AF00},
      // A borrow from one channel into the next would show here.
      {"everything", {true, true, true, true}, -1, 0x004F00},
      {"a focused column of another line", {false, false, true, true}, -1, 0x08FF40},
      {"script colour, odd row", {true, false, false, false}, 0x808080, 0x707070},
      {"script black stays black", {true, true, true, true}, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plan(archived, ci_name, c.state, c.cellBackground).background, c.want) << c.what;
}

TEST(StringToPixmap, DecodesByMagicAndMakesTheCornerColourTransparent) {
  App();
  const QColor fill(10, 200, 30), corner(250, 0, 250);
  struct Case {
    const char* what;
    std::string bytes;
    bool transparentCorner;
  };
  QImage rgba = TwoColours(QImage::Format_ARGB32, fill, corner);
  rgba.setPixelColor(1, 1, QColor(0, 0, 255, 0));
  const Case cases[] = {
      {"BMP", ImageBytes(TwoColours(QImage::Format_RGB32, fill, corner), "BMP"), true},
      {"PNG RGB", ImageBytes(TwoColours(QImage::Format_RGB888, fill, corner), "PNG"), true},
      {"PNG RGBA keeps its own alpha", ImageBytes(rgba, "PNG"), false},
      {"JPEG", ImageBytes(TwoColours(QImage::Format_RGB32, fill, fill), "JPEG"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage img = StringToPixmap(c.bytes).toImage();
    ASSERT_EQ(img.size(), QSize(6, 4));
    EXPECT_EQ(img.pixelColor(0, 3).alpha() == 0, c.transparentCorner);
    EXPECT_EQ(img.pixelColor(3, 1).alpha(), c.transparentCorner && c.what[0] == 'J' ? 0 : 255);
  }
  EXPECT_EQ(StringToPixmap(ImageBytes(rgba, "PNG")).toImage().pixelColor(1, 1).alpha(), 0);

  // Anything else, and pictures that break off, give nothing.
  const std::string png = ImageBytes(rgba, "PNG");
  for (const std::string& bad : {std::string(), std::string("hello"), std::string("BM"), png.substr(0, 30),
                                 std::string("\xFF\xD8\xFF", 3), ImageBytes(rgba, "PPM")})
    EXPECT_TRUE(StringToPixmap(bad).isNull()) << bad.size();
}

// ----- the view with a column set
// -------------------------------------------------------------------------------

class PaintViewTest : public WorkListTest {
 protected:
  PaintViewTest() {
    App();
    env_.writeFile("data/script/v.hxv.pas", "function PluginVisual");
    list.SetRefPoint("50", "14", "Home");
    list.SetGUIfilter(TListFilter{});
  }
  ~PaintViewTest() override {
    if (view)
      view->SetListDisplay(nullptr);
    view.reset();
  }

  // The default columns, and a script column (id, "Script") at the end when given.
  void makeView(TColId scriptColumn = ci_none) {
    set.LoadDefault();
    if (scriptColumn != ci_none) {
      auto col = std::make_unique<TColRec>();
      col->setId(scriptColumn);
      col->setCaption("Script");
      col->setWidth(90);
      col->SetScriptName("v.hxv.pas");
      ASSERT_EQ(col->ScriptName(), "v.hxv.pas");
      set.Add(std::move(col));
    }
    view = std::make_unique<TWorkListView>(list);
    view->SetListDisplay(&display);
    view->resize(1200, 300);
    view->show();
    QApplication::processEvents();
  }
  TWorkListModel& model() { return *view->listModel(); }
  std::string order() {
    std::string out;
    for (TListNode* n = list.GetFirst(); n; n = list.NextSibling(n))
      out += (out.empty() ? "" : " ") + n->rec.id;
    return out;
  }
  int runs() const { return host.count("PluginVisual("); }
  int visibleRows() { return view->viewport()->height() / view->sizeHintForRow(0) + 1; }

  FakeScriptHost host;
  TColList set;
  TListDisplay display{set};
  std::unique_ptr<TWorkListView> view;
};

TEST_F(PaintViewTest, TheBuiltInSetsWidthsGrowToTheFirstLinesButASavedSetKeepsItsOwn) {
  GenerateCaches(db(), 3, 0);
  db().ExecSQL(
      "UPDATE geocache SET author='An owner with a rather long name', id='GC12345678' WHERE id='GC2'");
  makeView();
  // As a new data folder has it: the built-in set, named after the file it would be saved to.
  set.LoadByName("");
  ASSERT_FALSE(set.Filename().empty());
  view->RebuildColumns();
  list.FillListExecute();
  QApplication::processEvents();
  QApplication::processEvents();
  const QFontMetrics fm(view->font());
  EXPECT_GE(view->header()->sectionSize(6),
            fm.horizontalAdvance(QStringLiteral("An owner with a rather long name")));
  EXPECT_GE(view->header()->sectionSize(0),
            fm.horizontalAdvance(QStringLiteral("GC12345678")) + view->indentation());
  // The type tag stands beside its 16 px icon, with a gap on each side of the two.
  const QString tag = model().data(model().index(0, 1)).toString();
  ASSERT_EQ(tag.size(), 4);
  EXPECT_GE(view->header()->sectionSize(1), fm.horizontalAdvance(tag) + 16 + 3 * 3);
  EXPECT_EQ(view->header()->sectionSize(5), 270) << "the name column is not fitted";
  // No cache is found: the found column is as wide as its header, which is drawn at the right as the dates
  // are, so that it stands over its own column rather than beside the next one's header.
  EXPECT_GE(view->header()->sectionSize(4), view->header()->sectionSizeHint(4));
  EXPECT_LT(view->header()->sectionSize(4), 110);

  // The same widths from a set file stay as the user saved them.
  const std::string saved = (std::filesystem::path(DataDir()) / "saved.hcl").string();
  ASSERT_TRUE(set.SaveToFile(saved));
  set.SetFilename(saved);
  view->RebuildColumns();
  list.FillListExecute();
  QApplication::processEvents();
  QApplication::processEvents();
  EXPECT_EQ(view->header()->sectionSize(6), 60);
  EXPECT_EQ(view->header()->sectionSize(0), 90);
}

TEST_F(PaintViewTest, ColumnsComeFromTheSet) {
  GenerateCaches(db(), 3, 0);
  makeView(ci_custom);
  list.FillListExecute();
  QApplication::processEvents();

  ASSERT_EQ(model().columnCount(), 9);
  const char* captions[] = {"ID",   "Info",   "Status",  "Distance", "Found",
                            "Name", "Author", "Created", "Script"};
  const int widths[] = {90, 50, 40, 65, 110, 270, 60, 60, 90};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(model().headerData(i, Qt::Horizontal).toString(), captions[i]);
    EXPECT_EQ(model().headerData(i, Qt::Horizontal, Qt::ToolTipRole).toString(), captions[i]);
    // The built-in set's guessed widths grow to the first lines' codes, tags, owners and dates (the found
    // column fits its header and dates); the others stay as the set has them.
    const bool fitted = i == 0 || i == 1 || i == 6 || i == 7;
    if (fitted)
      EXPECT_GE(view->header()->sectionSize(i), widths[i]);
    else if (i == 4)
      EXPECT_GE(view->header()->sectionSize(i), view->header()->sectionSizeHint(i));
    else
      EXPECT_EQ(view->header()->sectionSize(i), widths[i]);
  }
  EXPECT_EQ(model().data(model().index(0, 0)).toString(), "GC1");
  EXPECT_EQ(model().data(model().index(0, 5)).toString(), "Cache 1");
  EXPECT_EQ(model().data(model().index(0, 3), Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(model().headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_EQ(model().index(0, 9), QModelIndex());

  // A smaller set: the model follows; back to the fixed columns without a display.
  set.Delete(8);
  set.Delete(7);
  view->RebuildColumns();
  EXPECT_EQ(model().columnCount(), 7);
  EXPECT_EQ(model().data(model().index(2, 0)).toString(), "GC3");
  view->SetListDisplay(nullptr);
  EXPECT_EQ(model().columnCount(), TWorkListModel::ColCount);
  EXPECT_EQ(model().data(model().index(0, TWorkListModel::ColName)).toString(), "Cache 1");
}

TEST_F(PaintViewTest, AHeaderHintShowsTheCaptionAsItCame) {
  makeView();
  set.Items(5)->setCaption("<b>Name</b> & <img src=\"x\">");
  view->RebuildColumns();
  const QString caption = QStringLiteral("<b>Name</b> & <img src=\"x\">");
  EXPECT_EQ(model().headerData(5, Qt::Horizontal).toString(), caption);
  // What the header's tooltip shows: markup is read as markup only when the text looks like it.
  const QString hint = model().headerData(5, Qt::Horizontal, Qt::ToolTipRole).toString();
  QTextDocument shown;
  if (Qt::mightBeRichText(hint))
    shown.setHtml(hint);
  else
    shown.setPlainText(hint);
  EXPECT_EQ(shown.toPlainText(), caption);
}

TEST_F(PaintViewTest, FirstColumnStaysWhileTheOthersScrollSideways) {
  GenerateCaches(db(), 40, 2);
  makeView();
  list.FillListExecute();
  view->resize(300, 200);  // narrower than the columns: the view scrolls sideways
  QApplication::processEvents();
  QTreeView* fixed = view->frozenColumn();
  ASSERT_TRUE(fixed->isVisible());
  EXPECT_FALSE(fixed->isColumnHidden(0));
  EXPECT_TRUE(fixed->isColumnHidden(1));
  EXPECT_EQ(fixed->width(), view->columnWidth(0));

  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  QApplication::processEvents();
  EXPECT_GT(view->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(fixed->indexAt(QPoint(5, 2)).data().toString(), "GC1") << "the code stays in sight";

  // Scrolling, expanding and the current line are one state of both views.
  const QModelIndex first = model().index(0, 0);
  view->expand(first);
  EXPECT_TRUE(fixed->isExpanded(first));
  fixed->collapse(first);
  EXPECT_FALSE(view->isExpanded(first));
  view->verticalScrollBar()->setValue(10);
  EXPECT_EQ(fixed->verticalScrollBar()->value(), 10);
  EXPECT_EQ(fixed->selectionModel(), view->selectionModel());

  // Its header sorts like the main one.
  QTest::mouseClick(fixed->header()->viewport(), Qt::LeftButton, {},
                    QPoint(fixed->header()->sectionViewportPosition(0) + 5, 5));
  EXPECT_EQ(view->header()->sortIndicatorSection(), 0);
  EXPECT_EQ(fixed->header()->sortIndicatorSection(), 0);
}

TEST_F(PaintViewTest, HeaderClicksCycleTheDistanceColumnThroughDirections) {
  // Around the reference point (50, 14): north 1.1 km, east 3.6 km, south 2.2 km, west 0.7 km.
  storeCache("GC1", "North", "Traditional Cache", 45003, "50.01", "14");
  storeCache("GC2", "East", "Traditional Cache", 45002, "50", "14.05");
  storeCache("GC3", "South", "Traditional Cache", 45001, "49.98", "14");
  storeCache("GC4", "West", "Traditional Cache", 45000, "50", "13.99");
  makeView();
  list.FillListExecute();
  QApplication::processEvents();
  ASSERT_EQ(order(), "GC1 GC2 GC3 GC4");  // the newest first; the default set does not sort
  EXPECT_EQ(view->header()->sortIndicatorSection(), -1);

  QHeaderView* header = view->header();
  const int distance = 3;
  auto click = [&](Qt::MouseButton button) {
    const QPoint at(header->sectionViewportPosition(distance) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), button, Qt::NoModifier, at);
    QApplication::processEvents();
  };
  struct Step {
    const char* order;
    int indicator;
    Qt::SortOrder direction;
    bool dirImage;
  };
  const Step steps[] = {
      {"GC4 GC1 GC3 GC2", distance, Qt::AscendingOrder, false},
      {"GC2 GC3 GC1 GC4", distance, Qt::DescendingOrder, false},
      {"GC1 GC2 GC3 GC4", distance, Qt::AscendingOrder, true},
      {"GC4 GC3 GC2 GC1", distance, Qt::DescendingOrder, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.order);
    click(Qt::LeftButton);
    EXPECT_EQ(order(), s.order);
    EXPECT_EQ(header->sortIndicatorSection(), s.indicator);
    EXPECT_EQ(header->sortIndicatorOrder(), s.direction);
    const QVariant image = model().headerData(distance, Qt::Horizontal, Qt::DecorationRole);
    EXPECT_EQ(image.isValid() && !image.value<QIcon>().isNull(), s.dirImage);
  }
  click(Qt::RightButton);  // only left clicks sort
  EXPECT_EQ(header->sortIndicatorSection(), distance);
  click(Qt::LeftButton);
  EXPECT_EQ(display.SortColumn(), -1);
  EXPECT_FALSE(display.DirSort());
  EXPECT_EQ(order(), "GC4 GC3 GC2 GC1");  // unsorted keeps the order it had
  EXPECT_FALSE(model().headerData(distance, Qt::Horizontal, Qt::DecorationRole).isValid());
  // The column set itself is not changed by sorting.
  EXPECT_EQ(set.Column(), -1);

  // Ctrl+6 clicks the sixth header (the name).
  QAction* ctrl6 = view->findChild<QAction*>("HeaderClick6");
  ASSERT_TRUE(ctrl6);
  EXPECT_EQ(ctrl6->shortcut(), QKeySequence(QStringLiteral("Ctrl+6")));
  ctrl6->trigger();
  EXPECT_EQ(order(), "GC2 GC1 GC3 GC4");  // East, North, South, West
  EXPECT_EQ(header->sortIndicatorSection(), 5);
  view->HeaderClick(9);  // outside the columns: nothing
  EXPECT_EQ(display.SortColumn(), 5);

  // Rebuilding takes the set's sort state.
  set.SetColumn(0);
  set.SetDirection(sd_descending);
  view->RebuildColumns();
  EXPECT_EQ(order(), "GC4 GC3 GC2 GC1");
  EXPECT_EQ(header->sortIndicatorSection(), 0);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST_F(PaintViewTest, ScriptCellsAreMadeForVisibleLinesOnceUntilTheLineChanges) {
  GenerateCaches(db(), 300, 2);
  makeView(ci_name);
  list.FillListExecute();
  QApplication::processEvents();
  view->viewport()->repaint();
  const int first = runs();
  EXPECT_GT(first, 5);
  EXPECT_LE(first, visibleRows() + 2);
  view->viewport()->repaint();
  EXPECT_EQ(runs(), first);

  // A refreshed line is made anew; its neighbours come from the cache.
  list.UpdateGeoID(GenCode(1));
  view->viewport()->repaint();
  EXPECT_EQ(runs(), first + 1);

  // A removed line takes its cells along: a new line at its address must not show them.
  TListNode* second = list.FindGeoID(GenCode(2));
  ASSERT_TRUE(second);
  TColRec* scriptCol = set.Items(set.Count() - 1);
  TCellCache::Cell cell;
  ASSERT_TRUE(display.CellCache().TreeCacheGet(second, scriptCol, cell));
  list.DelID(GenCode(2));
  EXPECT_FALSE(display.CellCache().TreeCacheGet(second, scriptCol, cell));

  // Refilling drops every cell at once.
  list.FillListExecute();
  EXPECT_EQ(display.CellCache().Count(), 0u);
}

TEST_F(PaintViewTest, PaintStateFollowsFocusAndSelection) {
  GenerateCaches(db(), 4, 0);
  makeView();
  list.FillListExecute();
  TListNode* a = list.FindGeoID("GC1");
  TListNode* b = list.FindGeoID("GC2");
  list.ClearSelection();
  list.SetSelected(b, true);
  list.SetFocused(b);
  view->SyncFromList();
  const QModelIndex focused = model().indexOf(b, view->currentIndex().column());
  TCellPaintState s = view->paintStateOf(focused);
  EXPECT_TRUE(s.oddRow);
  EXPECT_TRUE(s.focusedLine);
  EXPECT_TRUE(s.focusedColumn);
  EXPECT_FALSE(s.multiSelection);
  list.SetSelected(a, true);
  view->SyncFromList();
  s = view->paintStateOf(model().indexOf(b, focused.column() + 1));
  EXPECT_TRUE(s.multiSelection);
  EXPECT_TRUE(s.focusedLine);
  EXPECT_FALSE(s.focusedColumn);
  s = view->paintStateOf(model().indexOf(a, focused.column()));
  EXPECT_FALSE(s.oddRow);
  EXPECT_FALSE(s.focusedLine);
  EXPECT_FALSE(s.focusedColumn);
}

TEST_F(PaintViewTest, EveryListImageLoads) {
  makeView();
  auto* delegate = qobject_cast<TWorkListDelegate*>(view->itemDelegate());
  ASSERT_TRUE(delegate);
  for (int i = 0; i < kListImageCount; ++i) {
    const QPixmap& pm = delegate->listImage(i, 1.0);
    EXPECT_EQ(pm.size(), QSize(16, 16)) << ListImageName(i);
  }
  EXPECT_TRUE(delegate->listImage(kListImageCount, 1.0).isNull());
}

// The list with the default columns and a script column, saved as artifacts/worklist-<platform>.png.
TEST_F(PaintViewTest, Screenshot) {
  // The newest first: GC1 to GC4 in rows 0 to 3.
  storeCache("GC1", "Found traditional", "Traditional Cache", 45003, "50.01", "14");
  storeCache("GC2", "Archived multi", "Multi-cache", 45002, "50", "14.05");
  storeCache("GC3", "Disabled traditional", "Traditional Cache", 45001, "49.98", "14");
  storeCache("GC4", "Owned", "Traditional Cache", 45000, "50", "13.99");
  storeWpt("GC4", "PK", "Parking Area", "Parking");
  const std::string magenta =
      ImageBytes(TwoColours(QImage::Format_ARGB32, Qt::magenta, Qt::magenta, 8, 8), "PNG");
  host.visual = [&](FakeGeoScript& s, const std::string&) {
    s.strings["Harlix_VisData"] = magenta;
    s.ints["Harlix_VisBGColor"] = 0x00FFFF;  // yellow
    return "script " + s.strings["Harlix_VisID"];
  };
  makeView(ci_custom);
  list.FillListExecute();
  auto line = [&](const char* code) { return &list.FindGeoID(code)->rec; };
  line("GC1")->isfound = true;
  line("GC1")->found = 45010.5;
  line("GC2")->cachestatus = 2;
  line("GC2")->listing = true;
  line("GC3")->cachestatus = 1;
  line("GC3")->comment = true;
  line("GC4")->isowner = true;
  list.SetExpanded(list.FindGeoID("GC4"), true);
  list.ClearSelection();
  list.SetFocused(nullptr);
  view->SyncFromList();
  QApplication::processEvents();
  view->viewport()->update();
  QApplication::processEvents();

  const QImage shot = view->grab().toImage();
  const QImage cells = view->viewport()->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  const char* env = std::getenv("HX_ARTIFACT_DIR");
  const QString dir = QString::fromLocal8Bit(env ? env : HX_ARTIFACT_DEFAULT);
  QDir().mkpath(dir);
  const QString file =
      QDir(dir).filePath(QStringLiteral("worklist-%1.png").arg(QGuiApplication::platformName()));
  EXPECT_TRUE(shot.save(file)) << file.toStdString();

  const qreal dpr = cells.devicePixelRatio();
  auto pixel = [&](QPoint p) { return cells.pixelColor((QPointF(p) * dpr).toPoint()); };
  auto rect = [&](int row, int column) { return view->visualRect(model().index(row, column)); };
  auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
           std::abs(a.blue() - b.blue()) < 8;
  };
  // A pixel of a 16 x 16 image drawn x pixels into the cell, centred in the row.
  auto inImage = [](QRect cell, int x, int dx, int dy) {
    return QPoint(cell.left() + x + dx, cell.top() + (cell.height() - 16) / 2 + dy);
  };
  const auto& lc = ConfigRec().ListColor;

  // Row 0, found: its colour at the empty end of the name cell; the traditional's green type image.
  QRect name0 = rect(0, 5);
  EXPECT_TRUE(near(pixel({name0.right() - 3, name0.center().y()}), ColorFromRef(lc[3])));
  QRect info0 = rect(0, 1);
  EXPECT_TRUE(near(pixel(inImage(info0, 1, 3, 8)), QColor(0x2e, 0x7d, 0x32)));
  // Row 1, archived and odd: its colour darkened, the red archive mark at the status cell's left edge.
  QRect name1 = rect(1, 5);
  EXPECT_TRUE(
      near(pixel({name1.right() - 3, name1.center().y()}), ColorFromRef(DarkenColor(lc[4], 0x101010))));
  QRect status1 = rect(1, 2);
  EXPECT_TRUE(near(pixel(inImage(status1, 0, 1, 7)), QColor(0xc6, 0x28, 0x28)));
  // Row 2, disabled: red text in the name cell.
  QRect name2 = rect(2, 5);
  int red = 0;
  for (int x = name2.left(); x < name2.left() + 120; ++x)
    for (int y = name2.top(); y <= name2.bottom(); ++y) {
      const QColor c = pixel({x, y});
      red += c.red() > 180 && c.green() < 90 && c.blue() < 90;
    }
  EXPECT_GT(red, 5);
  // The script column: its own yellow background and its picture at the cell's top left.
  QRect script0 = rect(0, 8);
  EXPECT_TRUE(near(pixel({script0.right() - 3, script0.center().y()}), QColor(Qt::yellow)));
  EXPECT_TRUE(near(pixel({script0.left() + 3, script0.top() + 3}), QColor(Qt::magenta)));
  // The user waypoint under the owned cache: the user waypoints' colour; its parking image.
  const QModelIndex wptIndex = model().index(0, 5, model().index(3, 0));
  ASSERT_TRUE(wptIndex.isValid());
  ASSERT_TRUE(model().nodeOf(wptIndex)->rec.isuserwaypoint);
  QRect wpt = view->visualRect(wptIndex);
  EXPECT_TRUE(near(pixel({wpt.right() - 3, wpt.center().y()}), ColorFromRef(lc[2])));
  QRect wptInfo = view->visualRect(wptIndex.siblingAtColumn(1));
  EXPECT_TRUE(near(pixel(inImage(wptInfo, 1, 8, 3)), QColor(0x19, 0x76, 0xd2)));
}

}  // namespace
}  // namespace hx::test
