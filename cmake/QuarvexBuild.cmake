# How every engine library, test executable and tool of this tree is built:
# warnings, unity batches and the precompiled headers shared between targets.
#
# An area's CMakeLists.txt declares its library with add_library() and then
# calls quarvex_engine_library(); test folders call quarvex_add_test(). Nothing
# outside the area's own folder has to be edited to add one.

# Unity batches: many small translation units cost mostly the parsing of the
# same headers again and the code generation of the same inline functions and
# templates in each; batching them pays on every target. Anonymous-namespace
# names of one folder must therefore not clash (nor overload one another).
# Batches of 16 rather than 8 cost the libraries of more than 8 sources about
# a sixth less compile time (638 -> 525 CPU-s; the terrain renderer 108 -> 84),
# and clang's syntax pass over the CPU libraries (175 units instead of 220)
# a seventh less.
set(QUARVEX_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")

# GCC collects its garbage whenever its heap has grown past a threshold (128 MiB
# by default); a unit's heap grows to 0.3-2 GB, and those collections took up
# to a tenth of its compile time (the binding batches: 226 CPU-s, 203 with a
# 1 GiB threshold; a large test batch 24 -> 20.5 s, an engine batch 10 -> 9 s),
# the objects byte for byte the same. The price is memory: a unit whose heap
# stays under 1 GiB never collects, so each peaks about a fifth higher (the
# largest test unit 1.1 -> 1.3 GB, a large engine unit 0.8 -> 1.0, the binding
# batches 1.6 -> 2.0; units of a few hundred MB unchanged).
# Set for every target, since a precompiled header is only valid for the
# flags it was made with. Only where the machine has 2 GiB or more per core,
# so that a build running a unit on every core stays within memory: a build
# on few cores, whose time is all in compiling, gains most (about 80 s of a
# cold two-core build); a many-core machine with less memory per core keeps
# the default. The cores are those this process may run on (what nproc, and
# so the setup's build, counts), not every core of the machine: a build
# pinned to two cores of a large machine runs two units at a time.
include(ProcessorCount)
cmake_host_system_information(RESULT _host_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
ProcessorCount(_host_cores)
set(QUARVEX_COMPILER_LATE_GC_DEFAULT OFF)
math(EXPR _mib_per_core_needed "${_host_cores} * 2048")
if(_host_cores GREATER 0 AND _host_memory_mib GREATER_EQUAL _mib_per_core_needed)
  set(QUARVEX_COMPILER_LATE_GC_DEFAULT ON)
endif()
option(QUARVEX_COMPILER_LATE_GC "GCC collects garbage only past a 1 GiB heap"
       ${QUARVEX_COMPILER_LATE_GC_DEFAULT})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QUARVEX_COMPILER_LATE_GC)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:--param=ggc-min-heapsize=1048576>)
endif()

# The precompiled header targets. Each is an object library compiled once;
# every other target reuses its precompiled header (REUSE_FROM), which needs
# the same compile flags, so the flags are set once for the whole tree.
set(_pch_dir "${PROJECT_SOURCE_DIR}/cmake/pch")

# Standard library and the engine's error and result types: every engine
# library that does not reach the GPU layer.
add_library(quarvex_pch_cpu OBJECT "${_pch_dir}/pch_anchor.cpp")
target_include_directories(quarvex_pch_cpu PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_precompile_headers(quarvex_pch_cpu PRIVATE "${_pch_dir}/cpu.hpp")

# The same plus the GPU layer's public headers (and webgpu.h behind them).
add_library(quarvex_pch_gpu OBJECT "${_pch_dir}/pch_anchor.cpp")
target_include_directories(quarvex_pch_gpu PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_include_directories(quarvex_pch_gpu SYSTEM PRIVATE "${QUARVEX_WGPU_INCLUDE_DIR}")
target_precompile_headers(quarvex_pch_gpu PRIVATE "${_pch_dir}/gpu.hpp")

# pybind11 and the interpreter's headers, for the binding layer.
add_library(quarvex_pch_python OBJECT "${_pch_dir}/pch_anchor.cpp")
target_include_directories(quarvex_pch_python PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_include_directories(quarvex_pch_python SYSTEM PRIVATE "${QUARVEX_WGPU_INCLUDE_DIR}")
target_link_libraries(quarvex_pch_python PRIVATE pybind11::headers Python::Module)
target_precompile_headers(quarvex_pch_python PRIVATE "${_pch_dir}/python.hpp")
# The binding layer only converts arguments, results and errors; its compile
# time is mostly the code generation of pybind11's templates, which -O1 cuts by
# about a quarter (the largest binding batch: 59-70 s at -O2, 46-52 s at -O1)
# while the engine's computations stay in the libraries, built at -O2. Small
# functions are still inlined, since pybind11's call dispatch relies on it (a
# trivial call: 0.7 us at -O2, 1.8 us at plain -O1, 1.2 us so), at no measurable
# compile time. Set here, on the header the bindings share, and on the binding
# library (src/py): a precompiled header is only valid for the same flags.
set(QUARVEX_BINDING_OPTIMIZATION "-O1;-finline-small-functions" CACHE STRING
    "Optimisation flags of the binding layer's own code")
# The binding batches' heaps grow to 1.6-2 GB: they collect late on any
# machine (226 -> 203 CPU-s for the nine batches).
set(QUARVEX_BINDING_COMPILER_MEMORY "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(QUARVEX_BINDING_COMPILER_MEMORY "--param=ggc-min-heapsize=1048576")
endif()
target_compile_options(quarvex_pch_python PRIVATE ${QUARVEX_BINDING_OPTIMIZATION} ${QUARVEX_BINDING_COMPILER_MEMORY})

# Marks a library of the engine: warnings, unity batches, the shared
# precompiled header, and a place in the list the Python module links.
#   quarvex_engine_library(<target> [GPU] [NO_PCH])
# GPU: the library builds on the GPU layer and takes the precompiled header
# that carries it; CPU libraries take the one without, so that they cannot
# reach WebGPU types by accident.
function(quarvex_engine_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "GPU;NO_PCH" "" "")
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUARVEX_UNITY_BATCH_SIZE})
  if(NOT arg_NO_PCH)
    if(arg_GPU)
      target_precompile_headers(${target} REUSE_FROM quarvex_pch_gpu)
    else()
      target_precompile_headers(${target} REUSE_FROM quarvex_pch_cpu)
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY QUARVEX_ENGINE_LIBRARIES ${target})
endfunction()
