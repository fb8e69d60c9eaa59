#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "core/base/messages.h"

namespace hx {

class TLongMessageForm;
class THTMLMessForm;

// The message boxes, message windows and choosers of the GUI, owned by the main window (or no owner before it
// exists); a box opens over the active window when there is one. Box captions are "Harlix" unless the caller
// names one.
//
// Unattended runs (UnattendedRun()) never wait for a click: each box is written to standard error and answers
// its cautious button, windows are not shown and choosers are cancelled.
class TQtMessages : public IMessages {
 public:
  TQtMessages();
  ~TQtMessages() override;

  void setOwner(QWidget* owner);

  int MyShowMessage(const std::string& text) override;
  void MyErrorMessage(const std::string& text) override;
  int MyConfirmMessage(const std::string& text) override;
  int MessBox(const std::string& text, const std::string& caption, unsigned flags) override;
  void ShowLongMessage(const std::string& title, const std::string& text) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& value) override;
  void ShowHTMLMessage(const std::string& title, const std::string& html) override;
  void ShowHTMLMessageSize(const std::string& title, const std::string& html, int width, int height) override;
  bool SaveDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
               std::string& filename) override;
  bool OpenDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
               std::string& filename) override;
  bool OpenFilesDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
                    std::vector<std::string>& files) override;
  std::string AdvSelectDirectory(const std::string& caption, const std::string& initialDir) override;

  TLongMessageForm* longMessageForm();
  THTMLMessForm* htmlMessForm();

 private:
  QPointer<QWidget> owner_;
  std::unique_ptr<TLongMessageForm> long_;
  std::unique_ptr<THTMLMessForm> html_;
};

// The file-dialog filter of the stored form ("Text files|*.txt|All|*.*") in Qt's form
// ("Text files (*.txt);;All (*.*)"); a filter without "|" passes unchanged.
QString QtFileFilter(const std::string& filter);

}  // namespace hx
