#pragma once

#include <QIcon>
#include <QStyle>

namespace hx {

// The style's standard icon, decoded only when it is first drawn or measured: the style decodes every size
// of an icon at once, and the main window and its dialogs hold many icons that a run may never show. Icons
// of one style and kind share one decoding. A null style stands for the application's.
QIcon StyleIcon(const QStyle* style, QStyle::StandardPixmap sp);

}  // namespace hx
