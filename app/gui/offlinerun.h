#pragma once

// "Offline listings": the run that writes the mirror of the working list (or only refreshes the image cache)
// with the pictures fetched by an image manager.

class QWidget;

namespace hx {

class TBusyPage;
class TWorkList;

// The whole run from the main window's action: dialog, pages, pictures, indexes and the help compiler.
// net is the main window's network status area.
void GenOffline(TWorkList& list, TBusyPage* net, QWidget* parent);

}  // namespace hx
