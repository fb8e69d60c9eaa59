#pragma once

// Every call of the Geocaching API: one request with the access token (GCliveRestRAW), the error policy
// around it (GCliveRest: one new login on 401, counted waiting on 429 and on failing connections, the error
// dialog), and the service's take/skip paging.

#include <functional>
#include <string>

namespace hx {

class TInfoStats;

// The API error dialog's answers.
enum TGcliveErrorChoice { kGcLogin = 1, kGcCancel = 2, kGcRetry = 4, kGcIgnore = 5 };

// The error dialog as the request layer uses it; the GUI registers the real window.
class IGcliveErrorDialog {
 public:
  virtual ~IGcliveErrorDialog() = default;
  // Counted: an automatic Retry after countDown seconds unless the user reads on.
  virtual int ShowCounted(const std::string& memo, int countDown) = 0;
  virtual int ShowNormal(const std::string& memo) = 0;
};
// Registers the dialog; without one (or in an unattended run) the memo goes to stderr, a counted
// showing waits its count and answers Retry (three times per call, then Cancel), a normal showing answers
// Cancel.
void SetGcliveErrorDialog(IGcliveErrorDialog* dialog);

// The seconds a counted showing waits: the service's rate-limit reset + 2 when it is between 1 and 59,
// else 25.
int GcliveCountDown(long long rateReset);

// Removes the code after the first occurrence of prefix (up to the next "-").
void AnomUrl(std::string& path, const std::string& prefix);
// The analytics form of a request path: without query, "/" as "-", codes after -GC, -PQ, -PR, -BM removed.
std::string GCliveAnalyticsPath(const std::string& path);

int GCliveRestRAW(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& mime, std::string& response);
int GCliveRest(const std::string& method, const std::string& path, const std::string& body,
               const std::string& mime, std::string& response);
// The most pages a take/skip walk asks for, whatever total the service names.
constexpr int kGCliveMostPages = 10000;
// Where a take/skip walk ends (skip below it), from the total the service named and the elements of its
// first page: a first page shorter than pageSize was everything; never beyond kGCliveMostPages pages (the
// result window, info, then says that the rest is not read). Every walk also ends at its first empty page.
long long GClivePlausibleTotal(TInfoStats& info, long long total, long long firstCount, int pageSize,
                               const std::string& path);
// All pages joined into one JSON array (always a valid one when the status is 200); the joined answer
// grows no larger than one answer may be (the walk stops there, with a warning in the result window, info).
int GCliveRestPaged(TInfoStats& info, const std::string& method, const std::string& path,
                    const std::string& body, const std::string& mime, int pageSize, std::string& response);
using GCliveFetchPage = std::function<void(const std::string& page, int skip, long long total)>;
// The answer of a request that failed goes to failed when it is given.
int GCliveRestPagedCall(TInfoStats& info, const std::string& method, const std::string& path,
                        const std::string& body, const std::string& mime, int pageSize,
                        const GCliveFetchPage& handler, std::string* failed = nullptr);
// The reason the service gives with a refused request: its "errorMessage", else the answer as it came.
std::string GCliveRefusalReason(const std::string& response);

// Set by Cancel in the error dialog: every GCliveRest answers -1 until the next operation clears it.
bool GCliveWantStop();
void GCliveClearWantStop();

// Reads the store; logs in when it holds no access token. True when an access token is then present.
bool GcLiveInit();
// New tokens: refresh first, else the login window; stored, then the account is read.
bool GcLiveLogin();

// Reads the account (user name, level, home, allowances) and writes the store. 1 when it was read.
int ZUZUpdateUserType();
// The home point of the API account, read by ZUZUpdateUserType.
extern double GCliveHomeLat, GCliveHomeLon;

}  // namespace hx
