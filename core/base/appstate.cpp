#include "core/base/appstate.h"

namespace hx {

std::string& ProgDir() {
  static std::string value;
  return value;
}

std::string& DataDir() {
  static std::string value;
  return value;
}

std::string& LocalDataDir() {
  static std::string value;
  return value;
}

std::string& CommonDataDir() {
  static std::string value;
  return value;
}

std::string& RunKey() {
  static std::string value;
  return value;
}

bool& IsWine() {
  static bool value = false;
  return value;
}

std::string& CurrentDBName() {
  static std::string name = "harlix";
  return name;
}

}  // namespace hx
