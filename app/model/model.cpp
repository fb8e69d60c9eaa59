// The non-GUI model of the main window; its modules are listed in CMakeLists.txt.
