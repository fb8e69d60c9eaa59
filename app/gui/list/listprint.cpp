/*
 * Turns the tree view into one HTML table and lets a QTextDocument lay it out on the printer.
 * ListHtml takes the column order and the hidden sections from the header and walks the lines the
 * view has expanded. PrintList then sends the same document once per copy.
 */
#include "app/gui/list/listprint.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTreeView>
#include <algorithm>

namespace hx {

namespace {

// An HTML table of the visible lines, children indented under their parents.
QString ListHtml(const QTreeView& view) {
  const QAbstractItemModel* model = view.model();
  const QHeaderView* header = view.header();
  QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\"><tr>");
  const int columns = model->columnCount();
  for (int visual = 0; visual < columns; ++visual) {
    // Going by visual position prints moved columns in the order the user sees.
    const int c = header->logicalIndex(visual);
    if (!header->isSectionHidden(c))
      html += QStringLiteral("<th>") + model->headerData(c, Qt::Horizontal).toString().toHtmlEscaped() +
              QStringLiteral("</th>");
  }
  html += QStringLiteral("</tr>");
  // indexBelow steps into expanded lines only, so children of a collapsed line are left out; an
  // empty model gives the header row alone.
  for (QModelIndex index = model->index(0, 0); index.isValid(); index = view.indexBelow(index)) {
    html += QStringLiteral("<tr>");
    for (int visual = 0; visual < columns; ++visual) {
      const int c = header->logicalIndex(visual);
      if (header->isSectionHidden(c))
        continue;
      QString text = index.siblingAtColumn(c).data().toString().toHtmlEscaped();
      // Added after the escaping, or the entities would print as text.
      if (visual == 0 && index.parent().isValid())
        text = QStringLiteral("&nbsp;&nbsp;&nbsp;") + text;
      html += QStringLiteral("<td>") + text + QStringLiteral("</td>");
    }
    html += QStringLiteral("</tr>");
  }
  return html + QStringLiteral("</table>");
}

}  // namespace

bool PrintList(QPrinter& printer, const QTreeView& view) {
  QTextDocument doc;
  doc.setHtml(ListHtml(view));
  const int copies = std::max(1, printer.copyCount());
  // The loop makes the copies itself; with the count left at 3, each of the 3 passes could be
  // multiplied again.
  printer.setCopyCount(1);
  for (int i = 0; i < copies; ++i) {
    if (!printer.isValid())
      return false;
    doc.print(&printer);
  }
  return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}

}  // namespace hx
