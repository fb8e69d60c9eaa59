// libarchive loaded on its first use rather than by the program loader: with it come libxml2, libacl and
// libbz2, whose loading and relocation every start paid, though most runs never open an archive. The
// functions below stand in for libarchive's own and hand each call to the library once it is loaded; they
// are the libarchive entry points the program itself calls.
#include <archive.h>
#include <archive_entry.h>

#include "core/env/libraryload.h"

// The entry points.
#define HX_ARCHIVE_ENTRY_POINTS(X)       \
  X(archive_read_new)                    \
  X(archive_read_free)                   \
  X(archive_read_support_filter_all)     \
  X(archive_read_support_format_7zip)    \
  X(archive_read_support_format_cab)     \
  X(archive_read_support_format_cpio)    \
  X(archive_read_support_format_gnutar)  \
  X(archive_read_support_format_iso9660) \
  X(archive_read_support_format_lha)     \
  X(archive_read_support_format_rar)     \
  X(archive_read_support_format_rar5)    \
  X(archive_read_support_format_raw)     \
  X(archive_read_support_format_tar)     \
  X(archive_read_support_format_zip)     \
  X(archive_read_open_filename)          \
  X(archive_read_next_header)            \
  X(archive_read_data_block)             \
  X(archive_filter_code)                 \
  X(archive_error_string)                \
  X(archive_entry_filetype)              \
  X(archive_entry_hardlink)              \
  X(archive_entry_mtime)                 \
  X(archive_entry_mtime_is_set)          \
  X(archive_entry_pathname)              \
  X(archive_entry_pathname_utf8)

namespace {

// The table CallLoaded fills once for the whole process: LoadedApi<ArchiveApi> builds it on the
// first call to whichever function below comes first. It is all or nothing. If one name in the
// list is missing from the library, every pointer stays null and loaded stays false, so each
// function below returns its fallback. A failed load is kept too and not tried again.
struct ArchiveApi {
  static constexpr const char* kFile = HX_ARCHIVE_LIBRARY;
  static constexpr const char* kWithoutIt = "no archive can be read";
  // One pointer per entry point, typed with decltype from archive.h, so a function below whose
  // arguments do not fit the header fails to compile. A new entry point needs both a line in the
  // list and a function below.
  HX_LOADED_FUNCTIONS(HX_ARCHIVE_ENTRY_POINTS)
};

}  // namespace

extern "C" {

// A null reader is also what libarchive gives when it cannot make one, so a caller's usual null
// check covers a missing library.
archive* archive_read_new(void) {
  return hx::CallLoaded(&ArchiveApi::archive_read_new, nullptr);
}
// ARCHIVE_FATAL is the lowest of libarchive's status codes, so tests against ARCHIVE_OK and tests
// for less than ARCHIVE_WARN both see the failure. The same holds for the other functions that
// return it.
int archive_read_free(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_free, ARCHIVE_FATAL, a);
}
int archive_read_support_filter_all(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_filter_all, ARCHIVE_FATAL, a);
}
int archive_read_support_format_7zip(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_7zip, ARCHIVE_FATAL, a);
}
int archive_read_support_format_cab(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_cab, ARCHIVE_FATAL, a);
}
int archive_read_support_format_cpio(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_cpio, ARCHIVE_FATAL, a);
}
int archive_read_support_format_gnutar(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_gnutar, ARCHIVE_FATAL, a);
}
int archive_read_support_format_iso9660(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_iso9660, ARCHIVE_FATAL, a);
}
int archive_read_support_format_lha(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_lha, ARCHIVE_FATAL, a);
}
int archive_read_support_format_rar(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_rar, ARCHIVE_FATAL, a);
}
int archive_read_support_format_rar5(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_rar5, ARCHIVE_FATAL, a);
}
int archive_read_support_format_raw(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_raw, ARCHIVE_FATAL, a);
}
int archive_read_support_format_tar(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_tar, ARCHIVE_FATAL, a);
}
int archive_read_support_format_zip(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_read_support_format_zip, ARCHIVE_FATAL, a);
}
// CallLoaded deduces its argument types from this call and passes them by value, so the parameters
// here must keep the header's types.
int archive_read_open_filename(archive* a, const char* fileName, size_t blockSize) {
  return hx::CallLoaded(&ArchiveApi::archive_read_open_filename, ARCHIVE_FATAL, a, fileName, blockSize);
}
// ARCHIVE_FATAL and not ARCHIVE_EOF: a loop over the entries must end in an error, not take the
// archive for an empty one. *entry is left untouched then.
int archive_read_next_header(archive* a, archive_entry** entry) {
  return hx::CallLoaded(&ArchiveApi::archive_read_next_header, ARCHIVE_FATAL, a, entry);
}
// On the fallback buffer, size and offset are not written, so they may be read only after a good
// status.
int archive_read_data_block(archive* a, const void** buffer, size_t* size, la_int64_t* offset) {
  return hx::CallLoaded(&ArchiveApi::archive_read_data_block, ARCHIVE_FATAL, a, buffer, size, offset);
}
// 0 is ARCHIVE_FILTER_NONE, the answer for data that is not compressed.
int archive_filter_code(archive* a, int n) {
  return hx::CallLoaded(&ArchiveApi::archive_filter_code, 0, a, n);
}
// The fallback is a string literal, so it outlives any reader and callers can print the reason as
// they would libarchive's own.
const char* archive_error_string(archive* a) {
  return hx::CallLoaded(&ArchiveApi::archive_error_string, "libarchive cannot be loaded", a);
}
// 0 equals none of the AE_IF types, so the entry counts neither as a plain file nor as a folder.
__LA_MODE_T archive_entry_filetype(archive_entry* e) {
  return hx::CallLoaded(&ArchiveApi::archive_entry_filetype, 0, e);
}
// Null is also the library's answer for an entry that is no hard link.
const char* archive_entry_hardlink(archive_entry* e) {
  return hx::CallLoaded(&ArchiveApi::archive_entry_hardlink, nullptr, e);
}
// 0 alone would read as the start of 1970; archive_entry_mtime_is_set tells the two apart and
// falls back to "not set".
time_t archive_entry_mtime(archive_entry* e) {
  return hx::CallLoaded(&ArchiveApi::archive_entry_mtime, 0, e);
}
int archive_entry_mtime_is_set(archive_entry* e) {
  return hx::CallLoaded(&ArchiveApi::archive_entry_mtime_is_set, 0, e);
}
// Null here and in the UTF-8 variant means no name, which libarchive can also return itself, so
// callers have to test for it.
const char* archive_entry_pathname(archive_entry* e) {
  return hx::CallLoaded(&ArchiveApi::archive_entry_pathname, nullptr, e);
}
const char* archive_entry_pathname_utf8(archive_entry* e) {
  return hx::CallLoaded(&ArchiveApi::archive_entry_pathname_utf8, nullptr, e);
}

}  // extern "C"
