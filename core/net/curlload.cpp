// libcurl loaded on its first use rather than by the program loader: with it come some fifteen libraries
// (TLS, LDAP, SSH, Kerberos, IDN...) whose loading and relocation every start paid, though most runs never
// open a connection. The functions below stand in for libcurl's own and hand each call to the library once
// it is loaded; they are the only curl entry points this program calls.

// The type-checking macros of curl.h would rename the functions defined here.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

struct CurlApi {
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) easyInit = nullptr;
  decltype(&curl_easy_setopt) easySetopt = nullptr;
  decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&curl_easy_reset) easyReset = nullptr;
  decltype(&curl_easy_strerror) easyStrerror = nullptr;
  decltype(&curl_slist_append) slistAppend = nullptr;
  decltype(&curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&curl_free) free = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_cleanup) urlCleanup = nullptr;
  decltype(&curl_url_set) urlSet = nullptr;
  decltype(&curl_url_get) urlGet = nullptr;
  decltype(&curl_multi_init) multiInit = nullptr;
  decltype(&curl_multi_add_handle) multiAddHandle = nullptr;
  decltype(&curl_multi_remove_handle) multiRemoveHandle = nullptr;
  decltype(&curl_multi_perform) multiPerform = nullptr;
  decltype(&curl_multi_cleanup) multiCleanup = nullptr;
  decltype(&curl_multi_info_read) multiInfoRead = nullptr;
  decltype(&curl_multi_poll) multiPoll = nullptr;
  bool loaded = false;
};

template <typename Fn>
bool Bind(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  if (!fn)
    std::fprintf(stderr, "Harlix: %s is missing from %s\n", name, HX_CURL_LIBRARY);
  return fn != nullptr;
}

CurlApi Load() {
  CurlApi a;
  // Never unloaded: handles and strings of the library live until the program ends.
  void* lib = dlopen(HX_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    std::fprintf(stderr, "Harlix: %s cannot be loaded, no network transfer is possible: %s\n",
                 HX_CURL_LIBRARY, why ? why : "");
    return a;
  }
  a.loaded =
      Bind(lib, "curl_global_init", a.globalInit) & Bind(lib, "curl_easy_init", a.easyInit) &
      Bind(lib, "curl_easy_setopt", a.easySetopt) & Bind(lib, "curl_easy_getinfo", a.easyGetinfo) &
      Bind(lib, "curl_easy_cleanup", a.easyCleanup) & Bind(lib, "curl_easy_reset", a.easyReset) &
      Bind(lib, "curl_easy_strerror", a.easyStrerror) & Bind(lib, "curl_slist_append", a.slistAppend) &
      Bind(lib, "curl_slist_free_all", a.slistFreeAll) & Bind(lib, "curl_free", a.free) &
      Bind(lib, "curl_url", a.url) & Bind(lib, "curl_url_cleanup", a.urlCleanup) &
      Bind(lib, "curl_url_set", a.urlSet) & Bind(lib, "curl_url_get", a.urlGet) &
      Bind(lib, "curl_multi_init", a.multiInit) & Bind(lib, "curl_multi_add_handle", a.multiAddHandle) &
      Bind(lib, "curl_multi_remove_handle", a.multiRemoveHandle) &
      Bind(lib, "curl_multi_perform", a.multiPerform) & Bind(lib, "curl_multi_cleanup", a.multiCleanup) &
      Bind(lib, "curl_multi_info_read", a.multiInfoRead) & Bind(lib, "curl_multi_poll", a.multiPoll);
  if (!a.loaded)
    return CurlApi{};
  return a;
}

// Loaded once, by whichever thread calls first.
const CurlApi& Api() {
  static const CurlApi api = Load();
  return api;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return Api().loaded ? Api().globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  return Api().loaded ? Api().easyInit() : nullptr;
}

// The value's type follows from the option's number range, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const CurlApi& a = Api();
  if (!a.loaded)
    return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = a.easySetopt(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = a.easySetopt(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = a.easySetopt(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    rc = a.easySetopt(curl, option, va_arg(ap, curl_off_t));
  else
    rc = a.easySetopt(curl, option, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

// Every query writes through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const CurlApi& a = Api();
  if (!a.loaded)
    return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  const CURLcode rc = a.easyGetinfo(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

void curl_easy_cleanup(CURL* curl) {
  if (Api().loaded)
    Api().easyCleanup(curl);
}

void curl_easy_reset(CURL* curl) {
  if (Api().loaded)
    Api().easyReset(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  return Api().loaded ? Api().easyStrerror(code) : "libcurl is not loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Api().loaded ? Api().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (Api().loaded)
    Api().slistFreeAll(list);
}

void curl_free(void* p) {
  if (Api().loaded)
    Api().free(p);
}

CURLU* curl_url(void) {
  return Api().loaded ? Api().url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (Api().loaded)
    Api().urlCleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return Api().loaded ? Api().urlSet(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return Api().loaded ? Api().urlGet(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLM* curl_multi_init(void) {
  return Api().loaded ? Api().multiInit() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  return Api().loaded ? Api().multiAddHandle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  return Api().loaded ? Api().multiRemoveHandle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return Api().loaded ? Api().multiPerform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return Api().loaded ? Api().multiCleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  return Api().loaded ? Api().multiInfoRead(multi, queued) : nullptr;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ret) {
  return Api().loaded ? Api().multiPoll(multi, extra, extraCount, timeoutMs, ret) : CURLM_BAD_HANDLE;
}

}  // extern "C"
