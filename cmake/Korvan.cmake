# Helpers that keep the folder layout the only build description: every .cpp in a folder belongs to
# that folder's library or test program, so adding a file needs no change here.

set(KORVAN_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)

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
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# korvan_program_library(name folders...)
function(korvan_program_library name)
  korvan_sources(srcs ${ARGN})
  korvan_has_cpp(has ${srcs})
  if(has)
    add_library(${name} STATIC ${srcs})
    target_compile_options(${name} PRIVATE ${KORVAN_WARNINGS})
  else()
    file(WRITE "${CMAKE_BINARY_DIR}/korvan_program_empty.cpp" "// no subsystem sources yet\n")
    add_library(${name} STATIC "${CMAKE_BINARY_DIR}/korvan_program_empty.cpp")
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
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
  target_compile_options(${tname} PRIVATE ${KORVAN_WARNINGS})
  target_include_directories(${tname} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(EXISTS "${PROJECT_SOURCE_DIR}/tests/${dir}/main.cpp")
    target_link_libraries(${tname} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${tname} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  endif()
  target_compile_definitions(${tname} PRIVATE
    KORVAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    KORVAN_TEST_PYTHON="/usr/bin/python3")
  gtest_discover_tests(${tname}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8" TIMEOUT 300)
endfunction()
