# How the native test executables are built and run.
#
# A test folder's CMakeLists.txt is one call:
#   quarvex_add_test(<name> LIBRARIES <engine libraries...> [SOURCES <files...>] [PYTHON] [COST <seconds>])
# Without SOURCES every .cpp file of the folder is compiled. The executable
# links the shared test support (GPU fixture, temporary folders, log capture)
# and reuses the tests' precompiled header; its sources are built in unity
# batches.
#
# The whole executable runs as one CTest test, in one process: tests must not
# depend on their order or on running alone. A test that truly needs a fresh
# process (process-wide state that cannot be reset: the loaded WebGPU
# library, the process GPU context, a once-per-process latch) says so by its
# suite name ending in "FreshProcess"; each such test runs as a CTest test in
# a process of its own, and the whole-executable run leaves it out.
#
# PYTHON: the tests run inside an embedded interpreter that has the module
# compiled in (the module's own start-up, exception types and classes).
#
# COST: about how many seconds the executable runs on a two-core machine,
# given only to the few that run far longer than the rest. A fresh build tree
# has no timings of an earlier run, so CTest starts its tests in the order
# they are declared, and one of the longest starting late keeps one core
# busy after the other has run out of tests; with a cost CTest starts the
# costliest first and the short ones fill in around them.

# The per-user cache folder points into the build tree, so that caches the
# engine keeps by default (the IBL maps) never touch the real user's; Mesa's
# shader cache, found through the same variable, stays where it was.
if(DEFINED ENV{MESA_SHADER_CACHE_DIR})
  set(_mesa_cache "$ENV{MESA_SHADER_CACHE_DIR}")
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_mesa_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(_mesa_cache "$ENV{HOME}/.cache")
endif()
set(QUARVEX_TEST_ENVIRONMENT
  "QUARVEX_WEBGPU_LIBRARY=${QUARVEX_WGPU_LIBRARY_PATH}" "EGL_PLATFORM=surfaceless"
  "XDG_CACHE_HOME=${PROJECT_BINARY_DIR}/test-user-cache" "MESA_SHADER_CACHE_DIR=${_mesa_cache}")

# Test code is compiled for a quick build rather than quick code: a test's
# own lines run once or a few times, while its time goes to the engine
# libraries (which keep the build type's optimisation) and to the GPU. The
# precompiled header, the support library and every test take the same level,
# so that the header can be shared.
set(QUARVEX_TEST_OPTIMIZATION "-Og" CACHE STRING "Optimisation flag of the native tests' own code")
# Test assertions record their file names (__FILE__); named from the
# checkout's root rather than absolutely, the preprocessed test sources are
# the same in every clone, so the compiler cache serves one clone's test
# objects to another as it does the engine's.
set(QUARVEX_TEST_COMPILE_OPTIONS ${QUARVEX_TEST_OPTIMIZATION} "-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=")

add_library(quarvex_pch_test OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch/pch_anchor.cpp")
target_include_directories(quarvex_pch_test PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests/native")
target_include_directories(quarvex_pch_test SYSTEM PRIVATE "${QUARVEX_WGPU_INCLUDE_DIR}")
target_link_libraries(quarvex_pch_test PRIVATE GTest::gtest)
target_precompile_headers(quarvex_pch_test PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch/test.hpp")
target_compile_options(quarvex_pch_test PRIVATE ${QUARVEX_TEST_COMPILE_OPTIONS})
# Test code is compiled the compiler's default way (position-independent
# executables), the same for the precompiled header, the support library and
# every test, so that the header can be shared.
set_target_properties(quarvex_pch_test PROPERTIES POSITION_INDEPENDENT_CODE OFF)

function(quarvex_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PYTHON" "COST" "SOURCES;LIBRARIES")
  if(arg_SOURCES)
    set(_sources ${arg_SOURCES})
  else()
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(SORT _sources)
  endif()
  if(arg_PYTHON AND NOT TARGET Python::Python)
    message(STATUS "Skipping ${name} tests: no embeddable Python")
    return()
  endif()

  set(_target ${name}_tests)
  add_executable(${_target} ${_sources})
  target_compile_options(${_target} PRIVATE -Wall -Wextra ${QUARVEX_TEST_COMPILE_OPTIONS})
  set_target_properties(${_target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16
                        POSITION_INDEPENDENT_CODE OFF)
  if(arg_PYTHON)
    target_link_libraries(${_target} PRIVATE ${arg_LIBRARIES} quarvex_test_support_python)
    target_precompile_headers(${_target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch/python.hpp" <gtest/gtest.h>)
  else()
    target_link_libraries(${_target} PRIVATE ${arg_LIBRARIES} quarvex_test_support GTest::gtest_main)
    target_precompile_headers(${_target} REUSE_FROM quarvex_pch_test)
  endif()

  add_test(NAME ${name} COMMAND ${_target} --gtest_filter=-*FreshProcess.*)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${QUARVEX_TEST_ENVIRONMENT}" TIMEOUT 900)
  if(arg_COST)
    set_tests_properties(${name} PROPERTIES COST ${arg_COST})
  endif()
  # Listed when the tests run, so a new fresh-process test needs no
  # reconfiguration to be found.
  gtest_discover_tests(${_target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${name}."
    TEST_FILTER "*FreshProcess.*"
    PROPERTIES ENVIRONMENT "${QUARVEX_TEST_ENVIRONMENT}" TIMEOUT 300)
endfunction()
