# Helpers that keep the folder layout the only build description: every .cpp in a folder belongs to
# that folder's library or test program, so adding a file needs no change here.

set(KORVAN_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KORVAN_WERROR)
  list(APPEND KORVAN_WARNINGS -Werror)
endif()

# Rules the program's own code is compiled with (libraries, programs, benchmarks; not third-party
# code). Plain "..." and '...' literals may hold ASCII only; program text with umlauts is written
# cp(u8"..."), UTF-8 text is std::u8string (platform/core/text.h, codepage.h).
# The execution character set makes a letter beyond ASCII in a plain literal a compile error
# ("converting to execution character set"). It is ISO-8859-8 rather than ASCII because libstdc++'s
# <chrono> (C++20, included through Qt) holds "\u00b5s" in a plain literal, which ASCII cannot take;
# ISO-8859-8 has that sign and no Latin letter beyond ASCII (no umlaut, no sharp s, no accent), so
# every letter of German text is refused. The test programs are not compiled with it: GoogleTest's
# assertions turn their arguments into plain literals (EXPECT_EQ(x, cp(u8"...")) would not compile).
# The test plain_literals_ascii (tests/text/) looks at every plain literal of the program and the
# tests, and also catches the few signs ISO-8859-8 has (degree, section, guillemets ...).
add_library(korvan_text_rules INTERFACE)
# clang knows only UTF-8 as execution character set; the fuzz build (clang) goes without the rule,
# which the normal build keeps.
if(NOT KORVAN_FUZZ)
  target_compile_options(korvan_text_rules INTERFACE -fexec-charset=ISO-8859-8)
endif()

function(korvan_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(korvan_has_cpp out)
  set(has FALSE)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "\\.cpp$")
      set(has TRUE)
    endif()
  endforeach()
  set(${out} ${has} PARENT_SCOPE)
endfunction()

# korvan_library(name folder deps...)
function(korvan_library name dir)
  korvan_sources(srcs ${dir})
  korvan_has_cpp(has ${srcs})
  if(has)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${KORVAN_WARNINGS})
    target_link_libraries(${name} PRIVATE korvan_text_rules)
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# korvan_test(folder libs...): tests/<folder>/*.cpp become the program test_<folder>. A folder that
# brings its own main.cpp (for example to create the QApplication) links gtest without gtest_main.
function(korvan_test dir)
  korvan_sources(srcs tests/${dir})
  korvan_has_cpp(has ${srcs})
  if(NOT has)
    return()
  endif()
  string(REPLACE "/" "_" tname "test_${dir}")
  add_executable(${tname} ${srcs})
  set_property(GLOBAL APPEND PROPERTY KORVAN_TESTED_PROGRAMS ${tname})
  # No test file declares a Qt object: no moc run for a test program.
  set_target_properties(${tname} PROPERTIES AUTOMOC OFF)
  # The test programs' own code is compiled for quick building: without debug information (a
  # failed check names its file and line itself; the libraries under test keep theirs) and with
  # the optimiser's cheaper level (their code mostly writes fixtures and compares). The sanitizer
  # build keeps the build type's flags, so that its reports name the lines of the tests' frames.
  if(NOT KORVAN_SANITIZE AND NOT KORVAN_FULL_DEBUG_INFO)
    target_compile_options(${tname} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g0>)
  endif()
  # Most of a test file's compile time is GoogleTest, Qt and the standard library: compiled in
  # batches, the test programs build in about a third of the time. KORVAN_UNITY_TESTS=OFF compiles
  # each file on its own (quicker to rebuild one changed test).
  set_target_properties(${tname} PROPERTIES UNITY_BUILD ${KORVAN_UNITY_TESTS}
                                            UNITY_BUILD_BATCH_SIZE ${KORVAN_UNITY_BATCH})
  target_compile_options(${tname} PRIVATE ${KORVAN_WARNINGS})
  if(KORVAN_UNITY_TESTS)
    # A batch includes the test files, so GCC takes a fixture in a file's anonymous namespace for one
    # in a header; in a test file it is where it belongs.
    target_compile_options(${tname} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  target_include_directories(${tname} PRIVATE ${PROJECT_SOURCE_DIR})
  if(EXISTS "${PROJECT_SOURCE_DIR}/tests/${dir}/main.cpp")
    target_link_libraries(${tname} PRIVATE ${ARGN} korvan_fixtures GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${tname} PRIVATE ${ARGN} korvan_fixtures GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  # The children a test forks end with it (tests/support/children.cpp).
  target_link_libraries(${tname} PRIVATE korvan_test_children)
  target_compile_definitions(${tname} PRIVATE KORVAN_TEST_PYTHON="/usr/bin/python3")
  gtest_discover_tests(${tname}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT 300)
endfunction()

# korvan_link_check(WHAT text LIBRARIES libs... REFUSED refused...): the build stops when one of the
# libraries reaches a refused one through anything it links (directly or through what that links).
function(korvan_link_check)
  cmake_parse_arguments(arg "" "WHAT" "LIBRARIES;REFUSED" ${ARGN})
  set(refused ${arg_REFUSED})
  foreach(lib IN LISTS arg_LIBRARIES)
    set(seen)
    set(queue ${lib})
    while(queue)
      list(POP_FRONT queue item)
      if(item IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${item})
      if(item IN_LIST refused)
        message(FATAL_ERROR "${lib} is ${arg_WHAT}, but it reaches ${item}")
      endif()
      if(NOT TARGET ${item})
        continue()
      endif()
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        list(APPEND queue ${aliased})
        continue()
      endif()
      set(next)
      get_target_property(type ${item} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${item} LINK_LIBRARIES)
        if(direct)
          list(APPEND next ${direct})
        endif()
      endif()
      get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND next ${interface})
      endif()
      foreach(n IN LISTS next)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" n "${n}")
        if(NOT n MATCHES "^\\$<")
          list(APPEND queue ${n})
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()

# korvan_domain_check(libs...): the build stops when a domain library reaches a widget, the window
# runtime or printing.
function(korvan_domain_check)
  korvan_link_check(WHAT "domain code and links no window code" LIBRARIES ${ARGN}
                    REFUSED Qt6::Widgets Qt6::PrintSupport Qt6::Multimedia korvan_ui korvan_print korvan_platform_ui)
endfunction()
