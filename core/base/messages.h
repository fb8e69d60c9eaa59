#pragma once

#include <string>
#include <vector>

#include "core/base/services.h"

namespace hx {

// An unattended run (the environment variable HARLIX_UNATTENDED set to a non-empty value, as the tests that
// start the program set it, or a run ending on a signal) never waits for a user: boxes, questions, choosers
// and modal windows answer at once, their text on standard error.
bool UnattendedRun();
// A dialog of the program's own in an unattended run: true, after "Harlix: <title> (not shown in an
// unattended run)" went to standard error; the caller then takes the dialog as cancelled. False otherwise.
bool NotShownUnattended(const std::string& title);
// "Harlix: <title> (<what> in an unattended run)" on standard error: what an unattended run did with a
// dialog instead of waiting for a user.
void UnattendedNote(const std::string& title, const std::string& what);
// From now on the run behaves as an unattended one (it is ending on a signal). Any thread.
void SetUnattendedQuitting();

// Modal results, as the outside world knows them.
enum ModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

// Message-box style bits of MessBox (the system's values).
enum MessBoxFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
};

// The user-facing boxes, windows and choosers that the non-GUI layers and the scripts use. The GUI registers
// the real ones; box captions are always "Harlix", the owner is the main window.
class IMessages {
 public:
  virtual ~IMessages() = default;
  // Information box with OK; the modal result.
  virtual int MyShowMessage(const std::string& text) = 0;
  virtual void MyErrorMessage(const std::string& text) = 0;
  // Question with Yes and No, No the default: 6 Yes, 7 No.
  virtual int MyConfirmMessage(const std::string& text) = 0;
  // The caller's caption and style bits; the system's result.
  virtual int MessBox(const std::string& text, const std::string& caption, unsigned flags) = 0;

  virtual void ShowLongMessage(const std::string& title, const std::string& text) = 0;
  virtual void ShowHTMLMessage(const std::string& title, const std::string& html) = 0;
  virtual void ShowHTMLMessageSize(const std::string& title, const std::string& html, int width,
                                   int height) = 0;

  // File choosers: true and the chosen full path in filename on confirmation; false and filename unchanged.
  virtual bool SaveDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
                       std::string& filename) = 0;
  virtual bool OpenDlg(const std::string& title, const std::string& initialDir, const std::string& filter,
                       std::string& filename) = 0;
  // The open chooser with several files allowed: true and the chosen full paths in the chooser's order;
  // false and files unchanged.
  virtual bool OpenFilesDlg(const std::string& title, const std::string& initialDir,
                            const std::string& filter, std::vector<std::string>& files) = 0;
  // Folder browser starting at initialDir; the chosen folder, empty when cancelled.
  virtual std::string AdvSelectDirectory(const std::string& caption, const std::string& initialDir) = 0;
  // An input box with one line holding value: what the user confirmed, or value when cancelled (also without
  // a window, and in an unattended run).
  virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                               const std::string& value) {
    (void)caption;
    (void)prompt;
    return value;
  }
};

// Without a GUI the boxes go to standard error, questions answer No and choosers are cancelled.
template <>
IMessages& DefaultService<IMessages>();

inline int MyShowMessage(const std::string& text) {
  return Service<IMessages>().MyShowMessage(text);
}
inline void MyErrorMessage(const std::string& text) {
  Service<IMessages>().MyErrorMessage(text);
}
inline int MyConfirmMessage(const std::string& text) {
  return Service<IMessages>().MyConfirmMessage(text);
}
inline int MessBox(const std::string& text, const std::string& caption, unsigned flags) {
  return Service<IMessages>().MessBox(text, caption, flags);
}
inline void ShowLongMessage(const std::string& title, const std::string& text) {
  Service<IMessages>().ShowLongMessage(title, text);
}
inline void ShowHTMLMessage(const std::string& title, const std::string& html) {
  Service<IMessages>().ShowHTMLMessage(title, html);
}
inline void ShowHTMLMessageSize(const std::string& title, const std::string& html, int width, int height) {
  Service<IMessages>().ShowHTMLMessageSize(title, html, width, height);
}
inline bool SaveDlg(const std::string& title, const std::string& initialDir, const std::string& options,
                    const std::string& filter, std::string& filename) {
  return Service<IMessages>().SaveDlg(title, initialDir, filter, filename);
}
inline bool OpenDlg(const std::string& title, const std::string& initialDir, const std::string& options,
                    const std::string& filter, std::string& filename) {
  return Service<IMessages>().OpenDlg(title, initialDir, filter, filename);
}

}  // namespace hx
