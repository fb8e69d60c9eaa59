/*
 * Shows an object's properties as a two-column tree and hands each edit back through a callback.
 * Show keeps copies of the rows and the handler and builds one editor widget per row; the editors'
 * signals pass through a zero timer to commit, which runs the handler and turns an exception into
 * a message. SetValue runs the handler directly, with no widget or timer. Because the handler may
 * call Show again and so destroy the editors, they capture what they need by value. The picture
 * and bitmap helpers turn a chosen file into binary property data.
 */
#include "scripting/gui/designinspector.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/env/files.h"
#include "core/util/textutil.h"

namespace hx::scriptgui {

namespace {

// Puts the size in front as four bytes, lowest first: 300 bytes (0x12C) give 2C 01 00 00 and then
// the data.
std::string lengthFirst(const std::string& bytes) {
  const auto n = static_cast<uint32_t>(bytes.size());
  std::string out{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                  static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  return out + bytes;
}

// Qt detects the format from the content, not from a file name, and the picture is written again
// as BMP in memory. Data Qt cannot decode throws instead of giving an empty bitmap.
std::string bmpOf(const std::string& bytes) {
  const QImage image = QImage::fromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (image.isNull())
    throw std::runtime_error("Unknown picture file extension or bad picture");
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return out.toStdString();
}

const char* const kPictureFilter =
    "All pictures|*.bmp;*.png;*.jpg;*.jpeg;*.gif;*.ico|Bitmaps (*.bmp)|*.bmp|PNG (*.png)|*.png|"
    "JPEG (*.jpg)|*.jpg;*.jpeg";

// The dialog starts from the last choice, and last changes only when a file was chosen, so
// cancelling keeps it.
bool choose(std::string& last, std::string& file) {
  file = last;
  if (!OpenDlg("Load Picture", DataDir(), "", kPictureFilter, file))
    return false;
  last = file;
  return true;
}

const char* const kColors[] = {"clBlack",      "clMaroon",  "clGreen",  "clOlive", "clNavy",    "clPurple",
                               "clTeal",       "clGray",    "clSilver", "clRed",   "clLime",    "clYellow",
                               "clBlue",       "clFuchsia", "clAqua",   "clWhite", "clBtnFace", "clWindow",
                               "clWindowText", "clNone",    "clDefault"};

}  // namespace

// One string for the whole process, so all inspector windows share it; the bitmap editor has its
// own.
std::string& TInspectorPictureItem::LastFile() {
  static std::string last;
  return last;
}

// The extension picks the format. A name without a dot gives npos, which min cuts to the name's
// size, so ext is empty and the file takes the last branch.
std::string TInspectorPictureItem::PictureData(const std::string& fileName, const std::string& bytes) {
  const std::string ext = LowerCase(fileName.substr(std::min(fileName.size(), fileName.find_last_of('.'))));
  // The class name is preceded by one byte holding its length: "TBitmap" becomes 07 and seven
  // letters.
  auto named = [](const std::string& cls) { return std::string(1, static_cast<char>(cls.size())) + cls; };
  if (ext == ".png")
    return named("TPngImage") + bytes;
  if (ext == ".jpg" || ext == ".jpeg")
    return named("TJPEGImage") + lengthFirst(bytes);
  if (ext == ".bmp")
    return named("TBitmap") + lengthFirst(bytes);
  // Other types, such as .gif and .ico, are converted to BMP first; the branches above store the
  // file's bytes unchanged.
  return named("TBitmap") + lengthFirst(bmpOf(bytes));
}

bool TInspectorPictureItem::Edit(std::string& data) {
  std::string file;
  if (!choose(LastFile(), file))
    return false;
  data = PictureData(file, FileToString(file));
  return true;
}

std::string& TInspectorBitmapItem::LastFile() {
  static std::string last;
  return last;
}

// Unlike PictureData this writes no class name, and it decodes and rewrites even a file that is
// already a BMP.
std::string TInspectorBitmapItem::BitmapData(const std::string& bytes) {
  return lengthFirst(bmpOf(bytes));
}

bool TInspectorBitmapItem::Edit(std::string& data) {
  std::string file;
  if (!choose(LastFile(), file))
    return false;
  data = BitmapData(FileToString(file));
  return true;
}

TDesignInspector::TDesignInspector(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("JvInspector1"));
  setColumnCount(2);
  setHeaderHidden(true);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setRootIsDecorated(true);
}

// Clearing the tree also deletes the editor widgets set on its items, so pointers to them are dead
// afterwards.
void TDesignInspector::ClearRows() {
  clear();
  rows_.clear();
}

std::string TDesignInspector::Heading() const {
  return topLevelItemCount() ? topLevelItem(0)->text(0).toStdString() : std::string();
}

std::vector<std::string> TDesignInspector::Names() const {
  std::vector<std::string> names;
  for (const Row& r : rows_)
    names.push_back(r.def.name);
  return names;
}

// Gives the text passed to Show, not what is being typed in the editor. An unknown name and an
// empty value both give an empty string.
std::string TDesignInspector::Value(const std::string& name) const {
  for (const Row& r : rows_)
    if (SameText(r.def.name, name))
      return r.value;
  return {};
}

void TDesignInspector::commit(const PropDef& def, const std::string& text) {
  // The change shows the rows anew: neither the row nor the handler may be used from rows_ while it runs.
  const auto change = change_;
  // This runs from a timer, so an exception has to end here: Qt's event loop does not support
  // exceptions passing through it.
  try {
    change(def, text);
  } catch (const std::exception& e) {
    MyErrorMessage(e.what());
  }
}

// Copies the definition and the handler for the same reason as commit, and returns right after the
// call, so the loop does not touch rows_ again. An unknown name gives false without a message.
bool TDesignInspector::SetValue(const std::string& name, const std::string& text) {
  for (const Row& r : rows_)
    if (SameText(r.def.name, name)) {
      const PropDef def = r.def;
      const auto change = change_;
      try {
        change(def, text);
        return true;
      } catch (const std::exception& e) {
        MyErrorMessage(e.what());
        return false;
      }
    }
  return false;
}

void TDesignInspector::Show(const std::string& heading, const std::vector<Row>& rows,
                            std::function<void(const PropDef&, const std::string&)> change) {
  ClearRows();
  rows_ = rows;
  change_ = std::move(change);
  auto* head = new QTreeWidgetItem(this, {QString::fromStdString(heading)});
  head->setFirstColumnSpanned(true);
  for (const Row& row : rows_) {
    auto* item = new QTreeWidgetItem(head, {QString::fromStdString(row.def.name)});
    // The handlers below outlive this loop and may run while rows_ is being replaced, so they
    // capture this copy and not the row.
    const PropDef def = row.def;
    const QString value = QString::fromStdString(row.value);
    QWidget* editor = nullptr;
    switch (def.type) {
      case PropType::Bool: {
        auto* box = new QCheckBox;
        // Set before the connect: setChecked also emits toggled, and in the other order showing a
        // True row would commit a change.
        box->setChecked(SameText(row.value, "True"));
        connect(box, &QCheckBox::toggled, this, [this, def](bool on) {
          // Let the box finish its own signal before the rows are rebuilt.
          QTimer::singleShot(0, this, [this, def, on] { commit(def, on ? "True" : "False"); });
        });
        editor = box;
        break;
      }
      case PropType::Enum:
      case PropType::Color: {
        auto* combo = new QComboBox;
        combo->setEditable(def.type == PropType::Color);
        if (def.type == PropType::Enum) {
          for (const std::string& v : def.values)
            combo->addItem(QString::fromStdString(v));
        } else {
          for (const char* c : kColors)
            combo->addItem(QString::fromLatin1(c));
        }
        // findText gives -1 for a value not in the list, which leaves the box blank. For a colour,
        // setEditText then puts the value back, so one outside kColors still shows.
        combo->setCurrentIndex(combo->findText(value));
        if (combo->isEditable())
          combo->setEditText(value);
        // textActivated comes only from the user's choice, so filling the box above commits
        // nothing.
        connect(combo, &QComboBox::textActivated, this, [this, def](const QString& t) {
          QTimer::singleShot(0, this, [this, def, t] { commit(def, t.toStdString()); });
        });
        editor = combo;
        break;
      }
      case PropType::Strings:
      case PropType::Picture:
      case PropType::Bitmap: {
        auto* button = new QToolButton;
        button->setText(def.type == PropType::Strings
                            ? QStringLiteral("(TStrings)...")
                            : QString::fromStdString(row.value) + QStringLiteral(" ..."));
        connect(button, &QToolButton::clicked, this, [this, def, value] {
          std::string data;
          if (def.type == PropType::Picture) {
            if (!TInspectorPictureItem::Edit(data))
              return;
          } else if (def.type == PropType::Bitmap) {
            if (!TInspectorBitmapItem::Edit(data))
              return;
          } else {
            QDialog d(this);
            d.setWindowTitle(tr("String List Editor"));
            auto* layout = new QVBoxLayout(&d);
            auto* text = new QPlainTextEdit(value, &d);
            layout->addWidget(text);
            auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
            layout->addWidget(buttons);
            connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
            connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
            if (d.exec() != QDialog::Accepted)
              return;
            data = text->toPlainText().toStdString();
          }
          QTimer::singleShot(0, this, [this, def, data] { commit(def, data); });
        });
        editor = button;
        break;
      }
      default: {
        auto* edit = new QLineEdit(value);
        // editingFinished also comes when the focus merely leaves, so unchanged text is not
        // committed. The text is read now, not in the timer, because the edit box may be gone by
        // then.
        connect(edit, &QLineEdit::editingFinished, this, [this, def, edit, value] {
          if (edit->text() != value)
            QTimer::singleShot(0, this, [this, def, t = edit->text().toStdString()] { commit(def, t); });
        });
        editor = edit;
        break;
      }
    }
    // The tree takes ownership of the editor, which is why the editors are created without a
    // parent.
    setItemWidget(item, 1, editor);
  }
  expandAll();
}

}  // namespace hx::scriptgui
