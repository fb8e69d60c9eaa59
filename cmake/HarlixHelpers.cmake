# One helper for every library, program and test: uniform warnings, the repository root as include root,
# and the shared precompiled headers.

set(HX_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(HX_WERROR)
  # GCC 12 warns wrongly on a string literal joined to a std::string (inside char_traits.h, at -O2 and above);
  # GCC 13 no longer does. Only those kinds, and only there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND HX_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  list(APPEND HX_WARNINGS -Werror)
endif()
# GCC takes every source of a unity batch but the first for a header, and warns on a class of one source whose
# member's type lives in that source's anonymous namespace, as it should in a header. The warning stays on for
# file-by-file builds, where it finds what it is meant to.
if(HX_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND HX_WARNINGS -Wno-subobject-linkage)
endif()

# Options for the tests' own code only (the libraries they test are built as released): scripts/build.sh lowers
# the optimisation there, where compile time matters far more than run time.
set(HX_TEST_OPTIONS "" CACHE STRING "Extra compile options of the test programs and the test support (a list)")

# Standard-library precompiled header, shared by every non-Qt target.
add_library(hx_pch_std OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_dummy.cpp)
target_compile_options(hx_pch_std PRIVATE ${HX_WARNINGS})
if(HX_PCH)
  target_precompile_headers(hx_pch_std PRIVATE
    <algorithm> <cstdint> <cstring> <filesystem> <functional> <map> <memory> <optional>
    <string> <string_view> <unordered_map> <vector>)
endif()

# Qt precompiled header, shared by every Qt target.
if(HX_GUI)
  add_library(hx_pch_qt OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_dummy.cpp)
  target_compile_options(hx_pch_qt PRIVATE ${HX_WARNINGS})
  target_compile_definitions(hx_pch_qt PRIVATE QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
  # Only QtCore's macros: a Qt target that does not link QtGui or QtWidgets (no QT_GUI_LIB, QT_WIDGETS_LIB)
  # can use the header too. The module macros only steer QtTest, which the header does not hold.
  target_link_libraries(hx_pch_qt PRIVATE Qt6::Core)
  target_include_directories(hx_pch_qt PRIVATE $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
                                               $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
  if(HX_PCH)
    target_precompile_headers(hx_pch_qt PRIVATE
      <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
      <QtCore/QVariant> <QtGui/QIcon> <QtWidgets/QWidget> <QtGui/QAction> <QtWidgets/QDialog>
      <memory> <string> <vector>)
  endif()
endif()

# The tests' precompiled headers: the shared ones plus GoogleTest and GoogleMock, which every test file parses
# (two to three seconds of CPU each, more than most test files themselves).
if(HX_TESTS AND HX_PCH)
  add_library(hx_pch_std_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_dummy.cpp)
  target_compile_options(hx_pch_std_test PRIVATE ${HX_WARNINGS} ${HX_TEST_OPTIONS})
  target_link_libraries(hx_pch_std_test PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(hx_pch_std_test PRIVATE
    <algorithm> <cstdint> <cstring> <filesystem> <functional> <map> <memory> <optional>
    <string> <string_view> <unordered_map> <vector> <gtest/gtest.h> <gmock/gmock.h>)
  if(HX_GUI)
    add_library(hx_pch_qt_test OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch_dummy.cpp)
    target_compile_options(hx_pch_qt_test PRIVATE ${HX_WARNINGS} ${HX_TEST_OPTIONS})
    target_compile_definitions(hx_pch_qt_test PRIVATE QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
    target_link_libraries(hx_pch_qt_test PRIVATE Qt6::Core GTest::gtest GTest::gmock)
    target_include_directories(hx_pch_qt_test PRIVATE $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
                                                      $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    target_precompile_headers(hx_pch_qt_test PRIVATE
      <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
      <QtCore/QVariant> <QtGui/QIcon> <QtWidgets/QWidget> <QtGui/QAction> <QtWidgets/QDialog>
      <memory> <string> <vector> <gtest/gtest.h> <gmock/gmock.h>)
  endif()
endif()

# hx_setup_target(target [QT] [TEST]): TEST takes the tests' precompiled header.
function(hx_setup_target target)
  cmake_parse_arguments(ARG "QT;TEST" "" "" ${ARGN})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${HX_WARNINGS})
  set(pch_suffix "")
  if(ARG_TEST)
    set(pch_suffix "_test")
    target_compile_options(${target} PRIVATE ${HX_TEST_OPTIONS})
  endif()
  if(ARG_QT)
    target_compile_definitions(${target} PRIVATE QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    if(HX_PCH AND TARGET hx_pch_qt${pch_suffix})
      target_precompile_headers(${target} REUSE_FROM hx_pch_qt${pch_suffix})
    endif()
  elseif(HX_PCH)
    target_precompile_headers(${target} REUSE_FROM hx_pch_std${pch_suffix})
  endif()
endfunction()

# hx_add_library(name [QT] SOURCES ... DEPENDS ...)
function(hx_add_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  if(ARG_QT)
    hx_setup_target(${name} QT)
  else()
    hx_setup_target(${name})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# Every program the "nongui" tests run: the sanitizer build builds this target only, not the whole tree.
if(HX_TESTS)
  add_custom_target(hx_nongui_tests)
  # The test programs labelled threads (those that start threads of their own): the tsan stage builds only these.
  add_custom_target(hx_thread_tests)
endif()

# hx_add_test(name [QT] SOURCES ... DEPENDS ... [LABELS ...])
# Tests without the QT flag are "nongui": the sanitizer build runs them. Those that start threads of the program
# (or a loopback peer's) carry the label threads: the ThreadSanitizer build runs them.
function(hx_add_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    hx_setup_target(${name} QT TEST)
  else()
    hx_setup_target(${name} TEST)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} hx_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set(labels ${ARG_LABELS})
  # Every test is either gui or nongui: the stages choose by these labels.
  if(ARG_QT OR "gui" IN_LIST labels)
    list(APPEND labels gui)
  else()
    list(APPEND labels nongui)
    add_dependencies(hx_nongui_tests ${name})
  endif()
  if("threads" IN_LIST labels AND NOT ARG_QT)
    add_dependencies(hx_thread_tests ${name})
  endif()
  list(REMOVE_DUPLICATES labels)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
  # Labels and environment are lists: gtest_discover_tests' PROPERTIES flattens them into its key-value pairs
  # (a second label became a key of its own), so a file ctest reads after the discovered tests sets them.
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  set(env "QT_QPA_PLATFORM=offscreen;HX_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  file(WRITE ${props_file}
    "if(DEFINED ${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${labels}]==] ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# hx_add_bench(name [QT] SOURCES ... DEPENDS ...)
function(hx_add_bench name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT)
    hx_setup_target(${name} QT)
  else()
    hx_setup_target(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# hx_add_fuzzer(name SOURCES ... DEPENDS ...): a libFuzzer harness of the fuzz build (HX_FUZZ, clang only).
# The libraries are already instrumented (HX_FUZZ in the top CMakeLists.txt); the harness adds libFuzzer's main.
function(hx_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  hx_setup_target(${name})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
  add_dependencies(hx_fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY HX_FUZZERS ${name})
endfunction()

# hx_instrument_fuzzed(): once every target exists, gives the harnesses and every library of this project they
# link (directly or through others) libFuzzer's coverage and comparison tracing. The rest of the fuzz build (the
# tests, the libraries no harness reaches) only carries the sanitizers: the instrumentation would cost compile
# time there and guide nothing.
function(hx_instrument_fuzzed)
  get_property(todo GLOBAL PROPERTY HX_FUZZERS)
  set(reached "")
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST reached)
      continue()
    endif()
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
      continue()
    endif()
    get_target_property(imported ${t} IMPORTED)
    get_target_property(type ${t} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    list(APPEND reached ${t})
    get_target_property(links ${t} LINK_LIBRARIES)
    if(links)
      list(APPEND todo ${links})
    endif()
  endwhile()
  foreach(t IN LISTS reached)
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  list(JOIN reached " " shown)
  message(STATUS "Instrumented for libFuzzer: ${shown}")
endfunction()
if(HX_FUZZ)
  # scripts/fuzz.sh builds this one target: every harness.
  add_custom_target(hx_fuzzers)
endif()
