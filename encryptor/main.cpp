#include <iostream>

#include "encryptor/encryptor.h"

int main(int argc, char** argv) {
  return hx::RunEncryptor({argv + 1, argv + argc}, std::cout, std::cerr);
}
