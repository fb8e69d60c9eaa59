// libcurl loaded on its first use rather than by the program loader: with it come some fifteen libraries
// (TLS, LDAP, SSH, Kerberos, IDN...) whose loading and relocation every start paid, though most runs never
// open a connection. The functions below stand in for libcurl's own and hand each call to the library once
// it is loaded; they are the only curl entry points this program calls.

// The type-checking macros of curl.h would rename the functions defined here.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "core/env/libraryload.h"

// The entry points.
#define HX_CURL_ENTRY_POINTS(X) \
  X(curl_global_init)           \
  X(curl_easy_init)             \
  X(curl_easy_setopt)           \
  X(curl_easy_getinfo)          \
  X(curl_easy_cleanup)          \
  X(curl_easy_reset)            \
  X(curl_easy_strerror)         \
  X(curl_slist_append)          \
  X(curl_slist_free_all)        \
  X(curl_free)                  \
  X(curl_url)                   \
  X(curl_url_cleanup)           \
  X(curl_url_set)               \
  X(curl_url_get)               \
  X(curl_multi_init)            \
  X(curl_multi_add_handle)      \
  X(curl_multi_remove_handle)   \
  X(curl_multi_perform)         \
  X(curl_multi_cleanup)         \
  X(curl_multi_info_read)       \
  X(curl_multi_poll)

namespace {

using hx::TLoadedLibrary;

struct CurlApi {
#define HX_SLOT(name) decltype(&::name) name = nullptr;
  HX_CURL_ENTRY_POINTS(HX_SLOT)
#undef HX_SLOT
  bool loaded = false;
};

CurlApi Load() {
  CurlApi a;
  TLoadedLibrary lib(HX_CURL_LIBRARY, "no network transfer is possible");
#define HX_BIND(name) lib.bind(a.name, #name);
  HX_CURL_ENTRY_POINTS(HX_BIND)
#undef HX_BIND
  if (!lib.complete())
    return CurlApi{};
  a.loaded = true;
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
  return Api().loaded ? Api().curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  return Api().loaded ? Api().curl_easy_init() : nullptr;
}

// libcurl declares its enumeration just before the "..." (clang warns of the promotion; both compilers pass
// the int-sized value unchanged).
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The value's type follows from the option's number range, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const CurlApi& a = Api();
  if (!a.loaded)
    return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    rc = a.curl_easy_setopt(curl, option, va_arg(ap, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    rc = a.curl_easy_setopt(curl, option, va_arg(ap, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    rc = a.curl_easy_setopt(curl, option, va_arg(ap, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    rc = a.curl_easy_setopt(curl, option, va_arg(ap, curl_off_t));
  else
    rc = a.curl_easy_setopt(curl, option, va_arg(ap, void*));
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
  const CURLcode rc = a.curl_easy_getinfo(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

void curl_easy_cleanup(CURL* curl) {
  if (Api().loaded)
    Api().curl_easy_cleanup(curl);
}

void curl_easy_reset(CURL* curl) {
  if (Api().loaded)
    Api().curl_easy_reset(curl);
}

const char* curl_easy_strerror(CURLcode code) {
  return Api().loaded ? Api().curl_easy_strerror(code) : "libcurl is not loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Api().loaded ? Api().curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (Api().loaded)
    Api().curl_slist_free_all(list);
}

void curl_free(void* p) {
  if (Api().loaded)
    Api().curl_free(p);
}

CURLU* curl_url(void) {
  return Api().loaded ? Api().curl_url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (Api().loaded)
    Api().curl_url_cleanup(handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return Api().loaded ? Api().curl_url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return Api().loaded ? Api().curl_url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLM* curl_multi_init(void) {
  return Api().loaded ? Api().curl_multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  return Api().loaded ? Api().curl_multi_add_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  return Api().loaded ? Api().curl_multi_remove_handle(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return Api().loaded ? Api().curl_multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return Api().loaded ? Api().curl_multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  return Api().loaded ? Api().curl_multi_info_read(multi, queued) : nullptr;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ret) {
  return Api().loaded ? Api().curl_multi_poll(multi, extra, extraCount, timeoutMs, ret) : CURLM_BAD_HANDLE;
}

}  // extern "C"
