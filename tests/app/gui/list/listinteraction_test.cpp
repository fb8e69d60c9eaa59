// Drops onto the list through QMimeData, moving lines by dragging, typed search, the empty-list notice,
// the status-bar hints and printing.

#include "app/gui/list/listinteraction.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPrinter>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QUrl>

#include "app/gui/list/listnotice.h"
#include "app/gui/list/listprint.h"
#include "app/gui/list/statushints.h"
#include "app/gui/list/worklistmodel.h"
#include "tests/app/gui/list/listapp.h"
#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

class ListInteractionTest : public WorkListTest {
 protected:
  // App() comes first because no widget can be made before the application object. The list is
  // filled before the view is built on it, and events are processed last so that the lines have
  // their places when a test asks for them.
  ListInteractionTest() {
    App();
    // Five caches, GC1 to GC5, with one waypoint each.
    GenerateCaches(db(), 5, 1);
    list.SetGUIfilter(TListFilter{});
    list.FillListExecute();
    view = std::make_unique<TWorkListView>(list);
    interaction = new TListInteraction(view.get());
    view->resize(600, 300);
    view->show();
    QApplication::processEvents();
  }
  ~ListInteractionTest() override { view.reset(); }

  // The middle of the line's cell in column 1, in viewport coordinates. Column 0 lies under the
  // fixed column, which has a test of its own.
  QPoint rowPos(int row) { return view->visualRect(view->listModel()->index(row, 1)).center(); }
  // Walks the top level only, so waypoint lines do not appear in the result.
  QStringList order() {
    QStringList out;
    for (TListNode* n = list.FirstChild(list.Root()); n; n = list.NextSibling(n))
      out << QString::fromStdString(n->rec.id);
    return out;
  }
  // A drop from another program, as the view's drop event passes it on.
  bool dropFromOutside(QMimeData& data, const QPoint& pos) { return interaction->Drop(&data, pos, false); }

  std::unique_ptr<TWorkListView> view;
  TListInteraction* interaction;
};

TEST_F(ListInteractionTest, TextGoesToTheLinkParserOncePerFormAndFilesNeedALine) {
  QSignalSpy texts(interaction, &TListInteraction::textDropped);
  QSignalSpy files(interaction, &TListInteraction::filesDropped);
  QMimeData text;
  text.setData(QStringLiteral("text/plain"), "https://coord.info/GC1");
  text.setData(QStringLiteral("text/plain;charset=utf-8"), "https://coord.info/GC1");
  EXPECT_TRUE(dropFromOutside(text, rowPos(0)));
  // One signal for each text format in the data, so the same link is reported twice.
  EXPECT_EQ(texts.count(), 2);
  EXPECT_EQ(texts.at(0).at(0).toString(), QStringLiteral("https://coord.info/GC1"));

  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl(QStringLiteral("https://x.org/b"))});
  // Five lines do not fill the view, so a point 2 px above its bottom edge has no line under it.
  // Files need a line to belong to, so the drop is refused without a signal.
  EXPECT_FALSE(dropFromOutside(urls, QPoint(5, view->viewport()->height() - 2)));  // below the last line
  EXPECT_EQ(files.count(), 0);
  EXPECT_TRUE(dropFromOutside(urls, rowPos(2)));
  ASSERT_EQ(files.count(), 1);
  // Child counts from zero, so this is the third line, the one rowPos(2) points at.
  EXPECT_EQ(files.at(0).at(0).value<TListNode*>(), list.Child(list.Root(), 2));
  // Only the local file is passed on; the web address in the same drop is left out.
  EXPECT_EQ(files.at(0).at(1).toStringList(), QStringList{QStringLiteral("/tmp/a.txt")});

  QMimeData other;
  other.setData(QStringLiteral("image/png"), "x");
  EXPECT_FALSE(TListInteraction::AcceptsOutside(&other));
  EXPECT_FALSE(dropFromOutside(other, rowPos(0)));
}

TEST_F(ListInteractionTest, FilesDroppedOnTheFirstColumnGoToTheLineThere) {
  QSignalSpy files(interaction, &TListInteraction::filesDropped);
  QMimeData urls;
  urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
  // Where the window system delivers a drop: the widget under the mouse that takes drops, or its parent.
  const QPoint inView =
      view->viewport()->mapTo(view.get(), view->visualRect(view->listModel()->index(2, 0)).center());
  // childAt gives the innermost widget, which need not take drops itself, hence the climb through
  // the parents.
  QWidget* target = view->childAt(inView);
  while (target && !target->acceptDrops())
    target = target->parentWidget();
  ASSERT_NE(target, nullptr);
  // Event positions are relative to the widget that receives them, so the point is mapped from the
  // view to the target.
  const QPointF at = target->mapFrom(view.get(), inView);
  // The events are sent to the widget instead of calling Drop directly, so the way from the widget
  // to the interaction is tested too. Qt delivers a drop only where the drag was accepted on
  // entering, so the enter event comes first.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  ASSERT_EQ(files.count(), 1);
  EXPECT_EQ(files.at(0).at(0).value<TListNode*>(), list.Child(list.Root(), 2));
}

TEST_F(ListInteractionTest, ADoubleClickOnAnyHeaderAsksForTheColumnEditor) {
  QSignalSpy editor(interaction, &TListInteraction::headerDoubleClicked);
  // The header over the first column is the fixed column's own.
  for (QHeaderView* header : {view->frozenColumn()->header(), view->header()}) {
    // The main header's section 0 is covered by the fixed column, so its section 1 is clicked.
    const int section = header == view->header() ? 1 : 0;
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(header->sectionViewportPosition(section) + 5, header->height() / 2));
  }
  // One signal for each header: neither click is lost or reported by both.
  EXPECT_EQ(editor.count(), 2);
}

TEST_F(ListInteractionTest, ALineDroppedWithinTheListGoesBeforeTheTarget) {
  ASSERT_EQ(order(), (QStringList{"GC1", "GC2", "GC3", "GC4", "GC5"}));
  list.SetFocused(list.Child(list.Root(), 0));
  // GC1 moves from index 0 to just before GC4. The target is a node and not an index, so taking
  // GC1 out does not shift it: the line ends up at index 2, after GC3.
  interaction->MoveFocusedBefore(list.Child(list.Root(), 3));
  EXPECT_EQ(order(), (QStringList{"GC2", "GC3", "GC1", "GC4", "GC5"}));
  list.SetFocused(list.Child(list.Root(), 4));
  QMimeData line;
  // The data is empty: the format only marks the drag as the list's own, and the line that moves
  // is the focused one, GC5.
  line.setData(QString::fromLatin1(kListLineMime), QByteArray());
  EXPECT_TRUE(interaction->Drop(&line, rowPos(0), true));
  EXPECT_EQ(order(), (QStringList{"GC5", "GC2", "GC3", "GC1", "GC4"}));
  // Not onto a waypoint line.
  const QModelIndex first = view->listModel()->index(0, 0);
  // The waypoint has no place on screen until its cache is expanded, and visualRect would give an
  // empty rectangle.
  view->expand(first);
  QApplication::processEvents();
  ASSERT_EQ(view->listModel()->rowCount(first), 1);
  const QPoint waypoint = view->visualRect(view->listModel()->index(0, 1, first)).center();
  EXPECT_FALSE(interaction->Drop(&line, waypoint, true));
  EXPECT_EQ(order(), (QStringList{"GC5", "GC2", "GC3", "GC1", "GC4"}));
}

TEST_F(ListInteractionTest, HeaderDragIsReportedAndUndoneInTheHeader) {
  QSignalSpy moved(interaction, &TListInteraction::columnMoved);
  // Moves the section at visual position 2 to position 0, as a user's drag would.
  view->header()->moveSection(2, 0);
  // Putting the section back moves it a second time, and that move must not be reported.
  ASSERT_EQ(moved.count(), 1);
  EXPECT_EQ(moved.at(0).at(0).toInt(), 2);
  EXPECT_EQ(moved.at(0).at(1).toInt(), 0);
  // The header shows the old order again; the signal is what carries the wanted move.
  EXPECT_EQ(view->header()->logicalIndex(0), 0);
}

TEST_F(ListInteractionTest, TypedSearchMatchesTheStartOfTheFocusedColumnWithoutCase) {
  view->setFocus();
  // The current index decides which column is searched, so it is set to the name before typing.
  view->setCurrentIndex(view->listModel()->index(0, TWorkListModel::ColName));
  // The names read "Cache 1", "Cache 2" and so on, so the lower-case text matches only if case is
  // ignored. The fourth line is row 3.
  view->keyboardSearch(QStringLiteral("cache 4"));
  EXPECT_EQ(view->currentIndex().row(), 3);
  EXPECT_EQ(view->currentIndex().column(), int(TWorkListModel::ColName));
}

TEST_F(ListInteractionTest, NoticeFollowsDatabaseAndListCounts) {
  QWidget page;
  page.resize(800, 600);
  TListNotice notice(&page);
  // A child widget counts as visible only while its parent is shown, so the isVisible checks need
  // the page on screen.
  page.show();
  notice.UpdateSuperhint(0, 0);
  EXPECT_EQ(notice.state(), TListNotice::EmptyDatabase);
  EXPECT_EQ(notice.Label8->text(), QStringLiteral("The database is empty!"));
  EXPECT_TRUE(notice.isVisible());
  // Ten caches in the database and none in the list, so the text now blames the list.
  notice.UpdateSuperhint(10, 0);
  EXPECT_EQ(notice.Label8->text(), QStringLiteral("The list is empty!"));
  EXPECT_EQ(notice.palette().color(QPalette::Window), QColor(0xDE, 0xE6, 0xF8));
  notice.UpdateSuperhint(10, 3);
  EXPECT_FALSE(notice.isVisible());
  notice.Suspend();
  // Suspending lasts no longer than this: the next update with an empty list shows the notice.
  notice.UpdateSuperhint(10, 0);
  EXPECT_TRUE(notice.isVisible());
}

TEST(StatusHintTest, PanelHints) {
  TStatusHintState s;
  s.dataFolder = QStringLiteral("/data");
  struct Case {
    int panel;
    int backup;
    bool critical;
    // Only the start of the hint is compared, so whatever follows it is free to change.
    const char* starts;
  };
  const Case cases[] = {
      {0, 0, false, "No script errors.\r\nDouble-click to open Script Error Console"},
      {0, 0, true, "A script encountered an error!"},
      {3, -2, false, "Backup running..."},
      {3, -1, false, "Backup is disabled."},
      {3, 0, false, "Backup is OK"},
      {3, 5, false, "Backup error!"},
      {6, 0, false, "Data Folder (double-click to open folder):\r\n/data"},
      {7, 0, false, "Make a donation"},
  };
  for (const Case& c : cases) {
    // s is shared by the cases, so both varying fields are set in each round and nothing carries
    // over from the case before.
    s.backupResult = c.backup;
    s.criticalScriptError = c.critical;
    EXPECT_TRUE(StatusPanelHint(c.panel, s).startsWith(QString::fromUtf8(c.starts)))
        << c.panel << " " << c.backup;
  }
  // A panel number after the last one with a hint gives an empty text, not that of a neighbour.
  EXPECT_TRUE(StatusPanelHint(8, s).isEmpty());
}

// What a tooltip shows of a hint: markup is read as markup only when the text looks like it.
QString ShownHint(const QString& hint) {
  QTextDocument doc;
  if (Qt::mightBeRichText(hint))
    doc.setHtml(hint);
  else
    doc.setPlainText(hint);
  // Tags that were read as markup are gone from the plain text, so a hint that passed them on
  // unescaped would no longer contain the original string.
  return doc.toPlainText();
}

TEST(StatusHintTest, OutsideTextInAHintShowsAsItCame) {
  TStatusHintState s;
  s.webVersion = QStringLiteral("<b>9.1</b> <img src=\"x\">");
  s.dataFolder = QStringLiteral("<i>data</i>");
  EXPECT_TRUE(ShownHint(StatusPanelHint(2, s)).contains(s.webVersion));
  EXPECT_TRUE(ShownHint(StatusPanelHint(6, s)).contains(s.dataFolder));
  // With nothing to escape, the hint comes out letter for letter, its \r\n line break included.
  s.webVersion = QStringLiteral("9.1");
  EXPECT_EQ(
      StatusPanelHint(2, s),
      QStringLiteral(
          "Harlix update found. Available version is 9.1\r\nDouble-click the Harlix icon to install it."));
}

TEST_F(ListInteractionTest, PrintsHeaderAndLinesToAPdf) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::string file = env_.path("list.pdf").string();
  printer.setOutputFileName(QString::fromStdString(file));
  // More than one copy is asked for, so printing has to cope with a copy count on a PDF as well.
  printer.setCopyCount(2);
  ASSERT_TRUE(PrintList(printer, *view));
  // A lower bound on the size only: it shows that a document was written, not what its pages
  // contain.
  EXPECT_GT(std::filesystem::file_size(file), 500u);
}

}  // namespace
}  // namespace hx::test
