#pragma once

// Printing the working list as the view shows it: the header, then every visible line.

class QPrinter;
class QTreeView;

namespace hx {

// Prints the view's columns and visible lines once per copy the printer asks for (at least once). False when
// the printer could not be started.
bool PrintList(QPrinter& printer, const QTreeView& view);

}  // namespace hx
