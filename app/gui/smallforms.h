#pragma once

#include <QDialog>
#include <QWidget>
#include <string>

#include "gui/busyframe.h"
#include "scripting/host/scriptconsole.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextBrowser;
class QUrl;

namespace hx {

// Long texts: a read-only memo and "OK".
class TLongMessageForm : public QDialog {
  Q_OBJECT
 public:
  explicit TLongMessageForm(QWidget* parent = nullptr);
  // Shows the text modally under the title.
  void ShowLongMess(const QString& title, const QString& value);

  QPlainTextEdit* Memo1;
  QPushButton* OKButton;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// HTML texts: a viewer and "OK". Links open in the user's browser (http, https and mailto only).
class THTMLMessForm : public QDialog {
  Q_OBJECT
 public:
  explicit THTMLMessForm(QWidget* parent = nullptr);
  // Always 408 x 287, whatever size an earlier call left.
  void ShowHTMLMess(const QString& title, const QString& value);
  void ShowHTMLMessSize(const QString& title, const QString& value, int width, int height);

  QTextBrowser* HTMLViewer1;
  QPushButton* OKButton;

 Q_SIGNALS:
  // The resolved address of a clicked link, after the browser was asked to open it.
  void linkOpened(const QUrl& url);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void HTMLViewer1HotSpotClick(const QUrl& link);
};

// An input box (prompt, a line of text, OK and Cancel) wide enough for its title; ok tells whether the user
// confirmed.
QString NameInputBox(QWidget* parent, const QString& title, const QString& prompt, const QString& value,
                     bool& ok);

// The script error console: a window of its own beside the main window. The main window registers it as the
// console the script host writes to.
class TErrorForm : public QWidget, public IScriptConsole {
  Q_OBJECT
 public:
  explicit TErrorForm(QWidget* parent = nullptr);

  bool CriticalError() const { return CriticalError_; }
  // Appends a line; a critical one sets the flag the status bar shows.
  void AddLine(const QString& line, bool critical = true);
  void AddLine(const char* line, bool critical = true) { AddLine(QString::fromUtf8(line), critical); }
  void BitBtn2Click();  // "Clear"
  // Shows the console centred over the owner, moved back onto the owner's screen where it would stick out.
  void ShowOver(const QWidget* owner);

  // IScriptConsole
  bool Exists() override { return true; }
  bool HasText() override;
  void AddLine(const std::string& line) override;
  void SetCriticalError() override;
  void RepaintStatus() override;

  QGroupBox* GroupBox1;
  QPlainTextEdit* Memo1;
  QPushButton* BitBtn1;  // "OK"
  QPushButton* BitBtn2;  // "Clear"

 Q_SIGNALS:
  void criticalChanged(bool critical);

 private:
  bool CriticalError_ = false;
};

// The start-up window; it frees itself when closed. The busy service writes kind and progress into it.
class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSplashForm(const QString& version, QWidget* parent = nullptr);

  QLabel* Image1;
  QLabel* Label1;
  QLabel* Label2;
  QProgressBar* ProgressBar1;
};

// The About box; the values are those of its creation.
class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  // version: the program's file version; privacyFile: the privacy policy (HTML), shown when it exists.
  TAboutBox(const QString& version, const QString& privacyFile, QWidget* parent = nullptr);

  QLabel* VersionLabel;
  // Below the version; a double click opens the developer test window.
  QLabel* CreditLabel;
  QTabWidget* PageControl1;
  // The "Info" page's value for a caption ("SqLite:"); empty when there is none.
  QString infoValue(const QString& caption) const;
  QTextBrowser* PrivacyText;
};

// The donation dialog: an appeal and a picture that opens the payment service's donation page.
class TDonateForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDonateForm(QWidget* parent = nullptr);
  // Opens the donation page for the translation in use; says so when none is set.
  void Image1Click();

  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Image1;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The donation page for a translation language ("cs_CZ", "en"): the Czech page for "cs" with any region,
// the other page for every other language. The addresses are settings ([web] DonatePageCs and DonatePage of
// harlixboot.ini); empty when not set.
std::string DonationPage(const std::string& language);

// The translation in use: the switch l, else the setting, else the system's.
QString TranslationLanguage();

// The SQLite library's own version (never asked of a connection, which may not exist).
QString SQLiteLibVersion();
// The second word of the TLS library's version text.
QString OpenSSLVersionWord();

// Settings of the offline listings dialog.
struct TOfflineSettings {
  int mode = 0;  // 0 images only, 1 images and the offline folder
  std::string mirror;
  bool compile = false;
  std::string hhw;
  bool erase = false;
  bool operator==(const TOfflineSettings&) const = default;
};

class TOfflineForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOfflineForm(const TOfflineSettings& settings, QWidget* parent = nullptr);
  TOfflineSettings settings() const;
  // Enables the folder and compile controls for mode 1 only; offers "Compile to CHM" only while a help
  // compiler is found (the path given, else chmcmd on the search path).
  void UpdateStatus();
  void Button1Click();
  bool CompilerFound() const { return compilerFound_; }

  QRadioButton* Mode0;
  QRadioButton* Mode1;
  QGroupBox* GroupBox2;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QCheckBox* CheckBox2;
  QGroupBox* GroupBox3;
  QCheckBox* CheckBox1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QLabel* Label3;
  QLabel* Label4;

 private:
  bool compilerFound_ = false;
};

// The folder browser: true and the chosen folder (no trailing separator) on confirmation; otherwise false
// with directory holding the given folder, or empty when that folder did not exist. root is not enforced here
// (Qt's dialog has no root); a non-empty root that exists is where the browser opens when directory is empty.
bool AdvSelectDirectory(const QString& caption, const QString& root, QString& directory, bool editBox,
                        bool includeFiles, bool newFolder, QWidget* parent = nullptr);

}  // namespace hx
