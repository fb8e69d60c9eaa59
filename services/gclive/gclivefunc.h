#pragma once

// The API operations on caches: allowances, code checks, status updates, listing downloads in three modes,
// searches page by page.

#include <string>
#include <vector>

#include "core/base/importservices.h"

namespace hx {

class TInfoStats;

// Download modes: 0 full listing, 1 basic information, 3 search only (nothing stored).
enum { kGcModeFull = 0, kGcModeLite = 1, kGcModeSearch = 3 };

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
// The counts, warnings and codes of these go to info, the result window's statistics of the caller.
void ZUZUpdateListing2(TInfoStats& info, std::vector<std::string>& codes, int mode);
void ZUZUpdateListing(TInfoStats& info, std::vector<std::string>& codes, bool lite);
int ZUZImportCachePaged(TInfoStats& info, const std::string& query);
// The search query (without take/skip) ZUZGetListing sends.
std::string GCLSearchQuery(const TGCLSearch& search);
void ZUZGetListing(TInfoStats& info, const TGCLSearch& search);
std::string ZUZGetUserIDRef(const std::string& name);

// Codes one per line (CR LF or LF) and back.
std::vector<std::string> SplitCodes(const std::string& text);
std::string JoinCodes(const std::vector<std::string>& codes);

}  // namespace hx
