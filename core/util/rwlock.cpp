/*
 * Puts a glibc pthread reader-writer lock behind the method names the standard lock holders call,
 * and turns the error codes of setting up and taking the lock into std::system_error.
 */
#include "core/util/rwlock.h"

#include <cerrno>
#include <system_error>

namespace hx {

namespace {

void check(int rc, const char* what) {
  // The pthread calls return their error code and do not set errno, so rc goes straight into the
  // exception.
  if (rc != 0)
    throw std::system_error(rc, std::generic_category(), what);
}

// A try call's answer: false while another holds the lock; any other failure raises.
bool acquired(int rc, const char* what) {
  if (rc == EBUSY)
    return false;
  check(rc, what);
  return true;
}

}  // namespace

TWriterFirstMutex::TWriterFirstMutex() {
  pthread_rwlockattr_t attr;
  check(pthread_rwlockattr_init(&attr), "pthread_rwlockattr_init");
  // It has to be the NONRECURSIVE kind: glibc treats PTHREAD_RWLOCK_PREFER_WRITER_NP like the
  // reader-first default.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  const int rc = pthread_rwlock_init(&lock_, &attr);
  // The attributes are released before rc is checked, because check may throw.
  pthread_rwlockattr_destroy(&attr);
  check(rc, "pthread_rwlock_init");
}

TWriterFirstMutex::~TWriterFirstMutex() {
  pthread_rwlock_destroy(&lock_);
}

void TWriterFirstMutex::lock() {
  check(pthread_rwlock_wrlock(&lock_), "pthread_rwlock_wrlock");
}

bool TWriterFirstMutex::try_lock() {
  return acquired(pthread_rwlock_trywrlock(&lock_), "pthread_rwlock_trywrlock");
}

void TWriterFirstMutex::unlock() {
  pthread_rwlock_unlock(&lock_);
}

void TWriterFirstMutex::lock_shared() {
  check(pthread_rwlock_rdlock(&lock_), "pthread_rwlock_rdlock");
}

bool TWriterFirstMutex::try_lock_shared() {
  return acquired(pthread_rwlock_tryrdlock(&lock_), "pthread_rwlock_tryrdlock");
}

void TWriterFirstMutex::unlock_shared() {
  pthread_rwlock_unlock(&lock_);
}

}  // namespace hx
