// The Pascal-script engine; its modules are listed in CMakeLists.txt.
