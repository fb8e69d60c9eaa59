#pragma once

#include <QDialog>
#include <QStringList>
#include <vector>

#include "model/dbfiles.h"

class QTableWidget;

namespace hx {

// "Associated settings": per database, the filter set and the column set loaded when it opens. The rows and
// the names offered come in through the constructor; the edited rows come out after exec().
class TDefaultsForm : public QDialog {
  Q_OBJECT
 public:
  TDefaultsForm(const std::vector<TDbDefaults>& rows, const QStringList& filterNames,
                const QStringList& columnNames, QWidget* parent = nullptr);
  std::vector<TDbDefaults> rows() const;

  QTableWidget* StringGrid1;
};

}  // namespace hx
