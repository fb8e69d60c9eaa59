#pragma once

#include <string>

// The message of the exception of type E that f throws; "(no error)" when it throws none.
template <class E, class F>
std::string errorOf(F f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "(no error)";
}
