/*
 * Chooses a translated hint by panel number and fills in the passed state where a panel needs it;
 * nothing is kept between calls, so a changed state shows only when the hint is asked for again.
 */
#include "app/gui/list/statushints.h"

#include <QTextDocument>

#include "core/util/i18n.h"

namespace hx {

namespace {

QString T(const char* msgid) {
  return QString::fromUtf8(_(msgid));
}

}  // namespace

QString StatusPanelHint(int index, const TStatusHintState& state) {
  switch (index) {
    case 0:
      return (state.criticalScriptError ? T("A script encountered an error!") : T("No script errors.")) +
             QStringLiteral("\r\n") + T("Double-click to open Script Error Console");
    case 1:
      return T("Plugin updates were found!\r\nDouble-click to open Plugin Manager.");
    case 2: {
      // The version goes in after translation: the message is looked up with its %s, which a
      // translation has to keep for the version to appear.
      const QString hint =
          T("Harlix update found. Available version is %s\r\nDouble-click the Harlix icon to install it.")
              .replace(QStringLiteral("%s"), state.webVersion);
      // The version is the web's text: a hint that looks like markup would be shown as markup.
      return Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpaceNoWrap) : hint;
    }
    case 3:
      switch (state.backupResult) {
        case -2:
          return T("Backup running...");
        case -1:
          return T("Backup is disabled.");
        case 0:
          return T("Backup is OK");
        // Any other code counts as a failure, 1 as well as -3.
        default:
          return T("Backup error!");
      }
    case 4:
      return T("Displayed records:\r\nPosition / Points + Waypoints (Selected Points)");
    case 5:
      return T("Database contains:\r\nPoint count + Waypoint count / Listing count / Log count");
    case 6:
      return T("Data Folder (double-click to open folder):") + QStringLiteral("\r\n") + state.dataFolder;
    case 7:
      return T("Make a donation");
    default:
      // A null string for numbers outside 0 to 7.
      return {};
  }
}

}  // namespace hx
