/*
 * Answers message boxes and choosers without a GUI by writing to standard error and returning a
 * fixed result at once, so no caller waits for input. It also decides whether a run counts as
 * unattended, from the environment or from a flag set while ending.
 */
#include "core/base/messages.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hx {
namespace {

// Atomic because any thread may set it while others read it; nothing here sets it back to false.
std::atomic<bool> quitting{false};

// Console programs and early start-up: say it on standard error, answer the cautious choice.
class ConsoleMessages : public IMessages {
 public:
  int MyShowMessage(const std::string& text) override {
    std::fprintf(stderr, "Harlix: %s\n", text.c_str());
    return mrOk;
  }
  void MyErrorMessage(const std::string& text) override {
    std::fprintf(stderr, "Harlix: %s\n", text.c_str());
  }
  int MyConfirmMessage(const std::string& text) override {
    std::fprintf(stderr, "Harlix: %s (No)\n", text.c_str());
    return mrNo;
  }
  int MessBox(const std::string& text, const std::string& caption, unsigned flags) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    // The low four bits hold the button set; icon and default-button bits are masked off. For
    // example, MB_YESNO with MB_ICONQUESTION and MB_DEFBUTTON2 is 0x124, which leaves 4 and so
    // answers mrNo.
    switch (flags & 0xF) {
      case MB_OK:
        return mrOk;
      case MB_YESNO:
        return mrNo;
      case MB_ABORTRETRYIGNORE:
        return mrAbort;
      // Covers the button sets that have a Cancel button, and unknown values.
      default:
        return mrCancel;
    }
  }
  void ShowLongMessage(const std::string& title, const std::string& text) override {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
  }
  void ShowHTMLMessage(const std::string& title, const std::string&) override {
    // Only the title is printed; the HTML is left out.
    std::fprintf(stderr, "%s\n", title.c_str());
  }
  void ShowHTMLMessageSize(const std::string& title, const std::string& html, int, int) override {
    ShowHTMLMessage(title, html);
  }
  bool SaveDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenFilesDlg(const std::string&, const std::string&, const std::string&,
                    std::vector<std::string>&) override {
    return false;
  }
  std::string AdvSelectDirectory(const std::string&, const std::string&) override { return {}; }
};

}  // namespace

bool UnattendedRun() {
  // "0" reads as unset, so a shell that exports the variable can switch it off without unsetting it.
  const char* v = std::getenv("HARLIX_UNATTENDED");
  // The null and empty tests must come before strcmp. "1" gives true; "0" or an empty value leaves
  // the answer to the quitting flag.
  return (v && *v && std::strcmp(v, "0") != 0) || quitting.load();
}

bool NotShownUnattended(const std::string& title) {
  if (!UnattendedRun())
    return false;
  // Writes the note only once the run is known to be unattended, so attended runs print nothing.
  UnattendedNote(title, "not shown");
  return true;
}

void UnattendedNote(const std::string& title, const std::string& what) {
  std::fprintf(stderr, "Harlix: %s (%s in an unattended run)\n", title.c_str(), what.c_str());
}

void SetUnattendedQuitting() {
  quitting.store(true);
}

template <>
IMessages& DefaultService<IMessages>() {
  static ConsoleMessages instance;
  return instance;
}

}  // namespace hx
