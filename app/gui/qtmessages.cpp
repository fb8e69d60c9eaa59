#include "app/gui/qtmessages.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "app/gui/smallforms.h"
#include "gui/guiutil.h"

namespace hx {
namespace {

struct ButtonSpec {
  QMessageBox::StandardButton button;
  int result;
};

// The buttons of a style's low four bits, in the order the system shows them.
std::vector<ButtonSpec> buttonsOf(unsigned flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      return {{QMessageBox::Ok, mrOk}, {QMessageBox::Cancel, mrCancel}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, mrAbort}, {QMessageBox::Retry, mrRetry}, {QMessageBox::Ignore, mrIgnore}};
    case MB_YESNOCANCEL:
      return {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}, {QMessageBox::Cancel, mrCancel}};
    case MB_YESNO:
      return {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}};
    case MB_RETRYCANCEL:
      return {{QMessageBox::Retry, mrRetry}, {QMessageBox::Cancel, mrCancel}};
    default:
      return {{QMessageBox::Ok, mrOk}};
  }
}

QMessageBox::Icon iconOf(unsigned flags) {
  switch (flags & 0xF0) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

}  // namespace

TQtMessages::TQtMessages() = default;
TQtMessages::~TQtMessages() = default;

void TQtMessages::setOwner(QWidget* owner) {
  owner_ = owner;
}

namespace {

// The answer of a box closed without a button (Escape, the window's close, an unattended run): Cancel where
// there is one, else No, else the first button (OK, Abort, Retry); never Yes on its own.
const ButtonSpec& cautiousChoice(const std::vector<ButtonSpec>& buttons) {
  for (QMessageBox::StandardButton want : {QMessageBox::Cancel, QMessageBox::No})
    for (const auto& b : buttons)
      if (b.button == want)
        return b;
  return buttons.front();
}

}  // namespace

int TQtMessages::MessBox(const std::string& text, const std::string& caption, unsigned flags) {
  const auto buttons = buttonsOf(flags);
  // The default button's number is in bits 8 and 9 (MB_DEFBUTTON2, MB_DEFBUTTON3); a number the box has no
  // button for gives the first.
  const size_t defNumber = (flags >> 8) & 0x3;
  const size_t defIndex = defNumber < buttons.size() ? defNumber : 0;
  const ButtonSpec& cautious = cautiousChoice(buttons);
  if (UnattendedRun()) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // Tests of questions that must be answered Yes (an install's confirmation) ask for it explicitly.
    const char* answer = std::getenv("HARLIX_UNATTENDED_ANSWER");
    if (answer && std::string(answer) == "yes")
      for (const auto& b : buttons)
        if (b.button == QMessageBox::Yes)
          return b.result;
    return cautious.result;
  }
  // Over the window the user works in (an editor, a point window) when there is one: a question about it
  // belongs there, not over the main window.
  QWidget* owner = QApplication::activeWindow();
  if (!owner || !owner->isVisible())
    owner = owner_;
  QMessageBox box(iconOf(flags), qs(caption), qs(text), QMessageBox::NoButton, owner);
  box.setObjectName(QStringLiteral("MessBox"));
  // A system box shows its text as it is: texts carry outside input, which must not be read as HTML.
  box.setTextFormat(Qt::PlainText);
  for (const auto& b : buttons)
    box.addButton(b.button);
  box.setDefaultButton(buttons[defIndex].button);
  box.setEscapeButton(cautious.button);
  box.exec();
  const auto clicked = box.standardButton(box.clickedButton());
  for (const auto& b : buttons)
    if (b.button == clicked)
      return b.result;
  return cautious.result;
}

int TQtMessages::MyShowMessage(const std::string& text) {
  return MessBox(text, "Harlix", MB_OK | MB_ICONINFORMATION);
}

void TQtMessages::MyErrorMessage(const std::string& text) {
  MessBox(text, "Harlix", MB_OK | MB_ICONERROR);
}

int TQtMessages::MyConfirmMessage(const std::string& text) {
  return MessBox(text, "Harlix", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
}

TLongMessageForm* TQtMessages::longMessageForm() {
  if (!long_)
    long_ = std::make_unique<TLongMessageForm>(owner_);
  return long_.get();
}

THTMLMessForm* TQtMessages::htmlMessForm() {
  if (!html_)
    html_ = std::make_unique<THTMLMessForm>(owner_);
  return html_.get();
}

void TQtMessages::ShowLongMessage(const std::string& title, const std::string& text) {
  if (UnattendedRun()) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    return;
  }
  longMessageForm()->ShowLongMess(qs(title), qs(text));
}

std::string TQtMessages::InputBox(const std::string& caption, const std::string& prompt,
                                  const std::string& value) {
  if (UnattendedRun()) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), prompt.c_str());
    return value;
  }
  QInputDialog box(owner_);
  box.setObjectName(QStringLiteral("InputBox"));
  box.setWindowTitle(qs(caption));
  box.setLabelText(qs(prompt));
  // A prompt (a script's, or with a name in it) that looks like markup shows as typed.
  for (QLabel* label : box.findChildren<QLabel*>())
    label->setTextFormat(Qt::PlainText);
  box.setTextValue(qs(value));
  return box.exec() == QDialog::Accepted ? ss(box.textValue()) : value;
}

void TQtMessages::ShowHTMLMessage(const std::string& title, const std::string& html) {
  if (UnattendedRun()) {
    std::fprintf(stderr, "%s\n", title.c_str());
    return;
  }
  htmlMessForm()->ShowHTMLMess(qs(title), qs(html));
}

void TQtMessages::ShowHTMLMessageSize(const std::string& title, const std::string& html, int width,
                                      int height) {
  if (UnattendedRun()) {
    std::fprintf(stderr, "%s\n", title.c_str());
    return;
  }
  htmlMessForm()->ShowHTMLMessSize(qs(title), qs(html), width, height);
}

QString QtFileFilter(const std::string& filter) {
  const QString f = qs(filter);
  if (!f.contains(QLatin1Char('|')))
    return f;
  const QStringList parts = f.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts.at(i + 1);
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts.at(i) + QStringLiteral(" (") + patterns + QStringLiteral(")");
  }
  return out.join(QStringLiteral(";;"));
}

namespace {

enum class FileChoice { Save, Open, OpenSeveral };

// The chosen files, empty when cancelled.
QStringList fileDialog(QWidget* owner, FileChoice choice, const std::string& title,
                       const std::string& initialDir, const std::string& filter,
                       const std::string& filename) {
  if (UnattendedRun())
    return {};
  const bool save = choice == FileChoice::Save;
  QFileDialog dialog(owner, qs(title), qs(initialDir), QtFileFilter(filter));
  dialog.setObjectName(save ? QStringLiteral("SaveDlg") : QStringLiteral("OpenDlg"));
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save                                ? QFileDialog::AnyFile
                     : choice == FileChoice::OpenSeveral ? QFileDialog::ExistingFiles
                                                         : QFileDialog::ExistingFile);
  // A name typed without extension gets the filter's one ("*.hfm"), as the filter offers it.
  if (save) {
    const QString first =
        dialog.selectedNameFilter().section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    if (first.startsWith(QStringLiteral("*.")) && first.indexOf(QLatin1Char('*'), 1) < 0 &&
        !first.contains(QLatin1Char(' ')) && !first.contains(QLatin1Char(';')))
      dialog.setDefaultSuffix(first.mid(2));
  }
  if (!filename.empty())
    dialog.selectFile(qs(filename));
  if (dialog.exec() != QDialog::Accepted)
    return {};
  return dialog.selectedFiles();
}

bool oneFile(const QStringList& chosen, std::string& filename) {
  if (chosen.isEmpty())
    return false;
  filename = ss(chosen.first());
  return true;
}

}  // namespace

bool TQtMessages::SaveDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
                          std::string& filename) {
  return oneFile(fileDialog(owner_, FileChoice::Save, title, initialDir, filter, filename), filename);
}

bool TQtMessages::OpenDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
                          std::string& filename) {
  return oneFile(fileDialog(owner_, FileChoice::Open, title, initialDir, filter, filename), filename);
}

bool TQtMessages::OpenFilesDlg(const std::string& title, const std::string& initialDir,
                               const std::string& filter, std::vector<std::string>& files) {
  const QStringList chosen = fileDialog(owner_, FileChoice::OpenSeveral, title, initialDir, filter, {});
  if (chosen.isEmpty())
    return false;
  files.clear();
  for (const QString& f : chosen)
    files.push_back(ss(f));
  return true;
}

std::string TQtMessages::AdvSelectDirectory(const std::string& caption, const std::string& initialDir) {
  if (UnattendedRun())
    return {};
  QString dir = qs(initialDir);
  if (!hx::AdvSelectDirectory(qs(caption), QString(), dir, true, false, true, owner_))
    return {};
  return ss(dir);
}

}  // namespace hx
