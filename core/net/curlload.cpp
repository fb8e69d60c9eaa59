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

struct CurlApi {
  static constexpr const char* kFile = HX_CURL_LIBRARY;
  static constexpr const char* kWithoutIt = "no network transfer is possible";
  HX_LOADED_FUNCTIONS(HX_CURL_ENTRY_POINTS)
};

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  return hx::CallLoaded(&CurlApi::curl_global_init, CURLE_FAILED_INIT, flags);
}

CURL* curl_easy_init(void) {
  return hx::CallLoaded(&CurlApi::curl_easy_init, nullptr);
}

// libcurl declares its enumeration just before the "..." (clang warns of the promotion; both compilers pass
// the int-sized value unchanged).
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

// The value's type follows from the option's number range, as libcurl itself reads it.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const CurlApi& a = hx::LoadedApi<CurlApi>();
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
  const CurlApi& a = hx::LoadedApi<CurlApi>();
  if (!a.loaded)
    return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  const CURLcode rc = a.curl_easy_getinfo(curl, info, va_arg(ap, void*));
  va_end(ap);
  return rc;
}

void curl_easy_cleanup(CURL* curl) {
  hx::CallLoaded(&CurlApi::curl_easy_cleanup, nullptr, curl);
}

void curl_easy_reset(CURL* curl) {
  hx::CallLoaded(&CurlApi::curl_easy_reset, nullptr, curl);
}

const char* curl_easy_strerror(CURLcode code) {
  return hx::CallLoaded(&CurlApi::curl_easy_strerror, "libcurl is not loaded", code);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return hx::CallLoaded(&CurlApi::curl_slist_append, nullptr, list, text);
}

void curl_slist_free_all(curl_slist* list) {
  hx::CallLoaded(&CurlApi::curl_slist_free_all, nullptr, list);
}

void curl_free(void* p) {
  hx::CallLoaded(&CurlApi::curl_free, nullptr, p);
}

CURLU* curl_url(void) {
  return hx::CallLoaded(&CurlApi::curl_url, nullptr);
}

void curl_url_cleanup(CURLU* handle) {
  hx::CallLoaded(&CurlApi::curl_url_cleanup, nullptr, handle);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  return hx::CallLoaded(&CurlApi::curl_url_set, CURLUE_BAD_HANDLE, handle, what, part, flags);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  return hx::CallLoaded(&CurlApi::curl_url_get, CURLUE_BAD_HANDLE, handle, what, part, flags);
}

CURLM* curl_multi_init(void) {
  return hx::CallLoaded(&CurlApi::curl_multi_init, nullptr);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
  return hx::CallLoaded(&CurlApi::curl_multi_add_handle, CURLM_BAD_HANDLE, multi, curl);
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
  return hx::CallLoaded(&CurlApi::curl_multi_remove_handle, CURLM_BAD_HANDLE, multi, curl);
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return hx::CallLoaded(&CurlApi::curl_multi_perform, CURLM_BAD_HANDLE, multi, running);
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return hx::CallLoaded(&CurlApi::curl_multi_cleanup, CURLM_BAD_HANDLE, multi);
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
  return hx::CallLoaded(&CurlApi::curl_multi_info_read, nullptr, multi, queued);
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int extraCount, int timeoutMs,
                          int* ret) {
  return hx::CallLoaded(&CurlApi::curl_multi_poll, CURLM_BAD_HANDLE, multi, extra, extraCount, timeoutMs,
                        ret);
}

}  // extern "C"
