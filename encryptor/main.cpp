/*
 * Fetches the key for the program's folder, then returns RunEncryptor's result as exit code.
 */
#include <iostream>

#include "encryptor/encryptor.h"
#include "scripting/host/scriptcrypt.h"

int main(int argc, char** argv) {
  std::string key = hx::ScriptKeyOfInstallation(hx::EncryptorProgDir(argc > 0 ? argv[0] : ""));
  return hx::RunEncryptor({argv + 1, argv + argc}, std::cout, key);
}
