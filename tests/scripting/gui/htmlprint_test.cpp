// The HTML viewer printing to a PDF file: its printing events in order, stopping from a handler, and the
// pages the file holds.

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>
#include <regex>

#include "scripting/gui/htmlview.h"
#include "tests/scripting/gui/guiscript.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using namespace scriptgui;

// The pages of a PDF file as Qt writes it: one page object each.
int pdfPages(const fs::path& file) {
  // Page objects are counted on the raw bytes. The pattern wants one more character after "/Page"
  // that is not an "s", so the "/Type /Pages" nodes of the page tree are not counted as pages.
  const std::string bytes = test::ReadFileBytes(file);
  static const std::regex page(R"(/Type\s*/Page[^s])");
  return static_cast<int>(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), {}));
}

// Refuse, StopAt and Doc are constants that the test writes in front of this text, and F and V are
// set from C++. The page count is written before anything prints. ShowModal then holds the script
// while the handlers fill Log, so the log can only be written once the form has closed. A StopAt
// of 0 stops nothing, because pages are numbered from 1.
const char* const kPrintScript = R"(
var F: TForm; V: THtmlViewer; Log: string;
procedure Printing(Sender: TObject; var StopPrinting: Boolean);
begin
  Log := Log + 'printing;';
  StopPrinting := Refuse;
end;
procedure Page(Sender: TObject; NumPage: Integer; var StopPrinting: Boolean);
begin
  Log := Log + 'page' + IntToStr(NumPage) + ';';
  StopPrinting := NumPage = StopAt;
end;
procedure Header(Sender: TObject; Canvas: TCanvas; NumPage, W, H: Integer; var StopPrinting: Boolean);
begin
  Canvas.Brush.Color := clRed;
  Canvas.FillRect(Rect(0, 0, W, H));
  Log := Log + Format('header%d %d %d;', [NumPage, W, H]);
end;
procedure HtmlFooter(Sender: TObject; HFViewer: THtmlViewer; NumPage: Integer; LastPage: Boolean;
  var XL, XR: Integer; var StopPrinting: Boolean);
begin
  HFViewer.LoadFromString('<p>Page ' + IntToStr(NumPage) + '</p>', '', HTMLType);
  Log := Log + Format('footer%d %s;', [NumPage, BoolToStr(LastPage, True)]);
end;
procedure Printed(Sender: TObject);
begin
  Log := Log + 'printed;';
end;
begin
  V.OnPrinting := @Printing;
  V.OnPageEvent := @Page;
  V.OnPrintHeader := @Header;
  V.OnPrintHTMLFooter := @HtmlFooter;
  V.OnPrinted := @Printed;
  V.LoadFromString(Doc, '', HTMLType);
  WriteLn(IntToStr(V.NumPrinterPages3));
  F.ShowModal;
  WriteLn(Log);
end.
)";

// Stopping from OnPageEvent comes before the page is begun: with StopAt = 3 the log has "page3"
// but no header or footer for it, the file holds two pages, and OnPrinted still fires. Refusing in
// OnPrinting ends the job before OnPrinted and before a file is made.
TEST(ScriptHtmlViewerPrint, PrintsPageByPageWithTheEventsOfEachPage) {
  test::guiApp();
  test::TempEnv env;
  struct Case {
    const char* name;
    const char* refuse;
    int stopAt;
    int pages;  // in the file; -1: no file
    const char* log;
  } cases[] = {
      {"all pages", "False", 0, 3,
       "3\nprinting;page1;header1 642 76;footer1 False;page2;header2 642 76;footer2 False;page3;header3 642 "
       "76;"
       "footer3 True;printed;\n"},
      {"stopped before the third page", "False", 3, 2,
       "3\nprinting;page1;header1 642 76;footer1 False;page2;header2 642 76;footer2 False;page3;printed;\n"},
      {"refused", "True", 0, -1, "3\nprinting;\n"},
  };
  // Three pages, whatever the font's height. The header is the width of A4 (793 pixels at 96 to the inch)
  // less two margins of 2 cm (75.6 pixels), and the top margin high.
  const std::string doc =
      "<p>One</p><p style=\"page-break-before: always\">Two</p>"
      "<p style=\"page-break-before: always\">Three</p>";
  for (const Case& c : cases) {
    // The file is named after the case, so the check that a refused print leaves no file cannot
    // meet the PDF of an earlier case.
    const fs::path pdf = env.root() / (std::string(c.name) + ".pdf");
    TForm form(nullptr);
    THtmlViewer viewer(&form);
    // Gives, for the refused case, "const Refuse = True; StopAt = 0; Doc = '...';" and then the
    // script. The document goes into a Pascal string, so it keeps to double quotes; a single quote
    // in it would end the string early.
    const std::string src = std::string("const Refuse = ") + c.refuse +
                            "; StopAt = " + std::to_string(c.stopAt) + "; Doc = '" + doc + "';" +
                            kPrintScript;
    const std::string out = test::runGui(src, [&](pse::Exec& e) {
      ASSERT_TRUE(e.SetVarToInstance("F", &form));
      ASSERT_TRUE(e.SetVarToInstance("V", &viewer));
      // The timer is set before the script runs but needs an event loop to fire, and it gets one
      // in F.ShowModal. By then the handlers are assigned and the document is loaded. Printing
      // directly here would come before both.
      QTimer::singleShot(0, [&] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        fromQt([&] { viewer.print(printer); });
        // Ends the script's ShowModal. It has to follow the print, or the script could write its
        // log before the last events are in it.
        form.SetModalResult(1);
      });
    });
    EXPECT_EQ(out, c.log) << c.name;
    if (c.pages < 0)
      EXPECT_FALSE(fs::exists(pdf)) << c.name;
    else
      EXPECT_EQ(pdfPages(pdf), c.pages) << c.name;
  }
}

TEST(ScriptHtmlViewerPrint, ARightClickTheScriptDoesNotTakeOffersTheUserPrinting) {
  test::guiApp();
  THtmlViewer viewer(nullptr);
  viewer.widget().show();
  QWidget* area = viewer.browser().viewport();
  // The event carries the same point twice, in the viewport's coordinates and in the screen's. It
  // goes to the viewport because that is the widget a real click on the text would hit.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), area->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(area, &click);
  QMenu* menu = nullptr;
  // sendEvent returns only after the handler has, so the menu must be open without blocking by
  // then. It is a window of its own and is found by being visible and having an action whose
  // object name is "print".
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->findChild<QAction*>("print"))
      menu = m;
  ASSERT_TRUE(menu);
  // An open popup holds the mouse and keyboard, so it is closed before the next test.
  menu->close();
}

TEST(ScriptHtmlViewerPrint, MarginsThatLeaveNoRoomAreAnError) {
  test::guiApp();
  THtmlViewer viewer(nullptr);
  // The margins are in centimetres: 15 + 15 = 30, while an A4 page is 21 wide. The script does not
  // catch the exception, so it ends there and its text comes back as the output, without a line
  // end.
  const std::string out = test::runGui(R"(
var V: THtmlViewer;
begin
  V.PrintMarginLeft := 15;
  V.PrintMarginRight := 15;
  WriteLn(IntToStr(V.NumPrinterPages3));
end.
)",
                                       [&](pse::Exec& e) { ASSERT_TRUE(e.SetVarToInstance("V", &viewer)); });
  EXPECT_EQ(out, "error: Exception: The print margins leave no room on the page");
}

TEST(ScriptHtmlViewerPrint, AScaleBeyondReasonIsAnErrorAndAViewerMadeByTheScriptHasNoOwner) {
  test::guiApp();
  // 1e300 is a finite number, so only the check against the upper limit can refuse it. The script
  // catches that error and counts again at scale 1, which shows that the viewer is still usable.
  // With no owner to delete the viewer, the script frees it itself.
  const std::string out = test::runGui(R"(
var V: THtmlViewer;
begin
  V := THtmlViewer.Create;
  V.LoadFromString('<p>x</p>', '', HTMLType);
  V.PrintScale := 1e300;
  try WriteLn(IntToStr(V.NumPrinterPages3)); except WriteLn(ExceptionParam); end;
  V.PrintScale := 1;
  WriteLn(IntToStr(V.NumPrinterPages3));
  V.Free;
end.
)");
  EXPECT_EQ(out, "The print scale must be a number up to 100\n1\n");
}

// A print job holds what goes into it between OpenPrint and ClosePrint as one document; a job that nothing
// went into prints nothing; AbortPrint throws the job away. Where no printer is installed the job is a new
// PDF file in the documents folder.
TEST(ScriptHtmlViewerPrint, APrintJobHoldsWhatWentIntoItUntilClosePrint) {
  test::guiApp();
  test::TempEnv env;
  // Static, so that the factory below can name it without a capture.
  static fs::path target;
  target = env.root() / "job.pdf";
  THtmlViewer::setJobPrinterFactory([] {
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setPageSize(QPageSize(QPageSize::A4));
    p->setOutputFileName(QString::fromStdString(target.string()));
    return p;
  });
  // The factory outlives the test, so it is taken back in a destructor, which also runs when an
  // ASSERT returns early. Being declared before the viewer, it is destroyed after it.
  struct Reset {
    ~Reset() { THtmlViewer::setJobPrinterFactory(nullptr); }
  } reset;
  THtmlViewer viewer(nullptr);
  viewer.LoadFromString(u"<p>One</p><p style=\"page-break-before: always\">Two</p>", u"", HTMLType);
  // Each call is a script of its own on the same viewer. The open job therefore has to live in the
  // viewer, not in the script that opened it.
  const auto call = [&](const std::string& statements) {
    return test::runGui("var V: THtmlViewer; begin " + statements + " end.",
                        [&](pse::Exec& e) { ASSERT_TRUE(e.SetVarToInstance("V", &viewer)); });
  };
  EXPECT_EQ(call("V.OpenPrint; V.ClosePrint;"), "");
  EXPECT_FALSE(fs::exists(target));

  // A second OpenPrint while a job is open must leave one job that a single ClosePrint ends.
  call("V.OpenPrint; V.OpenPrint;");
  ASSERT_TRUE(viewer.printJobOpen());
  fromQt([&] { viewer.printIntoJob(); });
  fromQt([&] { viewer.printIntoJob(); });
  EXPECT_EQ(call("V.ClosePrint;"), "");
  EXPECT_FALSE(viewer.printJobOpen());
  // Two prints of a two-page document in one job: 2 x 2 = 4 pages. If the second print began the
  // file anew there would be 2.
  EXPECT_EQ(pdfPages(target), 4);

  call("V.OpenPrint;");
  fromQt([&] { viewer.printIntoJob(); });
  call("V.AbortPrint;");
  EXPECT_FALSE(viewer.printJobOpen());

  // Without a factory the viewer chooses the printer itself, and the choice depends on the
  // machine. The file name can be foretold only where there is no default printer.
  if (QPrinterInfo::defaultPrinter().isNull()) {
    THtmlViewer::setJobPrinterFactory(nullptr);
    call("V.OpenPrint;");
    EXPECT_EQ(viewer.printJobFile().toStdString(), (env.home() / "Documents" / "harlix-print.pdf").string());
    call("V.ClosePrint;");
  }
}

}  // namespace
}  // namespace hx
