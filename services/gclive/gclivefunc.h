#pragma once

// The API operations on caches: allowances, code checks, status updates, listing downloads in three modes,
// searches page by page.

#include <string>
#include <vector>

namespace hx {

// Download modes: 0 full listing, 1 basic information, 3 search only (nothing stored).
enum { kGcModeFull = 0, kGcModeLite = 1, kGcModeSearch = 3 };

// The online search record of the search dialog and scripts.
struct TGCLSearch {
  double cx = 0, cy = 0, cr = 0;
  bool islite = false;
  std::string cachetypes, cachesizes;
  int available = 2, archived = 2, pmo = 2;
  bool ignorelist = false;
  std::string notfoundby, hiddenby, nothiddenby;
  int mode = 0;
  std::string Country, State, foundbyuser, geocachename;
  bool hasNote = false, hasCorrected = false;
};

// The basic member's limit dialog: OK (true) lets the allowance be used.
class IGcLiveLimitDialog {
 public:
  virtual ~IGcLiveLimitDialog() = default;
  virtual bool Confirm() = 0;
};
// Without a dialog (or unattended) the allowance is used as it stands.
void SetGcLiveLimitDialog(IGcLiveLimitDialog* dialog);

// The texts of the limit dialog for the current allowance: the remaining count, or none, and the reset.
std::string GcLiveLimitText();

int ZUZCacheLimit(int wanted);
void ZUZUpdateStatus(std::vector<std::string>& codes);
void GCLexistsGC(std::vector<std::string>& codes);
void ZUZUpdateListing2(std::vector<std::string>& codes, int mode);
void ZUZUpdateListing(std::vector<std::string>& codes, bool lite);
int ZUZImportCachePaged(const std::string& query);
// The search query (without take/skip) ZUZGetListing sends.
std::string GCLSearchQuery(const TGCLSearch& search);
void ZUZGetListing(const TGCLSearch& search);
std::string ZUZGetUserIDRef(const std::string& name);

// Codes one per line (CR LF or LF) and back.
std::vector<std::string> SplitCodes(const std::string& text);
std::string JoinCodes(const std::vector<std::string>& codes);

}  // namespace hx
