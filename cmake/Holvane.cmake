# Build conventions shared by every area, test and benchmark.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Dev CACHE STRING "Build type" FORCE)
endif()
# Dev: optimised with assertions kept on (tests rely on them). No debug
# information unless asked for: it makes a fresh build about 40% slower.
set(CMAKE_CXX_FLAGS_DEV "-O2")
set(CMAKE_C_FLAGS_DEV "-O2")
option(HV_DEBUG_INFO "Build with full debug information (-g)" OFF)
option(HV_UNITY "Compile each test executable's files in units of several files" ON)
# The areas' sources in units too: a fresh build takes about a third less
# (see "Build time" in docs/ARCHITECTURE.md). HV_UNITY=OFF turns both off.
option(HV_UNITY_SOURCES "Compile the areas' sources in units too" ON)
set(HV_UNITY_BATCH 16 CACHE STRING "Source files per unit of a unity build")
# A test program's files share larger units: at -O0 most of a unit's time is
# parsing GoogleTest and the headers, which a unit does once (a fresh build of
# the tests' own code took about a quarter less CPU time than in units of 16).
set(HV_TEST_UNITY_BATCH 64 CACHE STRING "Test files per unit of a test program's unity build")

find_program(HV_CCACHE ccache)
if(HV_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${HV_CCACHE})
endif()

# gold links the test executables and benchmarks about three times faster
# than the default linker (each links every area); binutils ships it.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold HV_HAVE_GOLD)
if(HV_HAVE_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

# Same bits on every machine: no contraction into fused multiply-add, no fast-math.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(HV_SANITIZE)
  # -O1 is the sanitizers' usual level and compiles much faster than -O2 under
  # instrumentation; line tables let reports name source lines.
  set(HV_SANITIZER_FLAGS -O1 -g1 -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  add_compile_options(${HV_SANITIZER_FLAGS})
  add_link_options(-fsanitize=address,undefined)
endif()

# hv_uninstrumented(<target>...)
# Under the sanitizers, compiles the targets' own files without them, with the
# main build's very flags: the compiler cache then serves them from the main
# build, which the test command makes first. For code that only drives the
# areas under test (the tests' own code, the fuzz targets' harnesses): the
# areas keep every check, and the sanitizers' runtime still guards every heap
# block the driving code allocates. Elsewhere it does nothing.
function(hv_uninstrumented)
  if(NOT HV_SANITIZE)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    get_target_property(options ${target} COMPILE_OPTIONS)
    list(REMOVE_ITEM options ${HV_SANITIZER_FLAGS})
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options}")
  endforeach()
endfunction()
if(HV_DEBUG_INFO)
  add_compile_options(-g)
endif()
# The thread sanitizer, for the collector thread's runs (see the README).
option(HV_TSAN "Build with ThreadSanitizer" OFF)
if(HV_TSAN)
  add_compile_options(-g1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Coverage for libFuzzer in every library; the fuzz targets link its driver.
if(HV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "HV_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Reals from outside that overflow an integer conversion count as faults too.
  add_compile_options(-fsanitize=fuzzer-no-link,float-cast-overflow -fno-sanitize-recover=float-cast-overflow)
  add_link_options(-fsanitize=fuzzer-no-link,float-cast-overflow)
endif()

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# The sources of `target` named (without ".cpp") in the string `names`, in
# the target's order, into `out`.
function(hv_named_sources target names out)
  get_target_property(srcs ${target} SOURCES)
  separate_arguments(names UNIX_COMMAND "${names}")
  set(found)
  foreach(src IN LISTS srcs)
    get_filename_component(stem ${src} NAME_WE)
    if(stem IN_LIST names)
      list(APPEND found ${src})
      list(REMOVE_ITEM names ${stem})
    endif()
  endforeach()
  foreach(name IN LISTS names)
    message(WARNING "${target}: no source file ${name}.cpp")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# hv_unity(<target> [BATCH <n>] [APART <unit>...] [JOINED <files>...])
# Compiles the target's sources as unity units: each file sorted by name joins
# a unit of BATCH files (default HV_UNITY_BATCH), except the files named (without ".cpp") in
# an APART string, which form a unit of their own per string. A file goes
# apart when it cannot share a unit with the rest of its target: a file-local
# name (anonymous namespace, static) that another file also defines, or a
# file-wide using-directive that changes what another file's names mean.
# The files of a JOINED string are one unit by design (they share file-local
# names): they take one place among the batches, the first one's, so the
# other files' units are those the one file they were split from had; with
# unity builds off they still compile together (hv_joined).
function(hv_unity target)
  cmake_parse_arguments(A "" "BATCH" "APART;JOINED" ${ARGN})
  if(NOT HV_UNITY)
    hv_joined(${target} ${A_JOINED})
    return()
  endif()
  if(NOT A_BATCH)
    set(A_BATCH ${HV_UNITY_BATCH})
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(apart)
  set(unit 0)
  foreach(files IN LISTS A_APART)
    hv_named_sources(${target} "${files}" found)
    foreach(src IN LISTS found)
      set_property(SOURCE ${src} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP apart${unit})
      list(APPEND apart ${src})
    endforeach()
    math(EXPR unit "${unit} + 1")
  endforeach()
  # A joined file after the first of its string takes no place of its own.
  set(followers)
  set(leaders)
  set(string 0)
  foreach(files IN LISTS A_JOINED)
    hv_named_sources(${target} "${files}" found)
    list(POP_FRONT found first)
    set(joined_${string} ${found})
    list(APPEND leaders ${first})
    list(APPEND followers ${found})
    math(EXPR string "${string} + 1")
  endforeach()
  set(i 0)
  foreach(src IN LISTS srcs)
    if(NOT src IN_LIST apart AND NOT src IN_LIST followers)
      math(EXPR unit "${i} / ${A_BATCH}")
      set_property(SOURCE ${src} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP batch${unit})
      list(FIND leaders ${src} string)
      if(string GREATER -1)
        foreach(joined IN LISTS joined_${string})
          set_property(SOURCE ${joined} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP batch${unit})
        endforeach()
      endif()
      math(EXPR i "${i} + 1")
    endif()
  endforeach()
  hv_unity_groups(${target})
endfunction()

# Compiles the target's files by their UNITY_GROUP, one unit a group (a file
# without one alone).
function(hv_unity_groups target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC sees the files of a unit as headers of the generated unit file and so
  # warns about classes derived from ones in anonymous namespaces (test
  # fixtures); in a unit that warning means nothing.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# hv_joined(<target> [<files>...])
# Without unity builds: the files of each string (named as in APART) still
# compile as one unit, the target's other files one by one.
function(hv_joined target)
  if(NOT ARGN)
    return()
  endif()
  set(string 0)
  foreach(files IN LISTS ARGN)
    hv_named_sources(${target} "${files}" found)
    set_property(SOURCE ${found} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP joined${string})
    math(EXPR string "${string} + 1")
  endforeach()
  hv_unity_groups(${target})
endfunction()

# hv_script_code(<target>)
# Compiled script code is much code, built from the kit's inline operators:
# - in the everyday (Dev) build at -O1, in less than half the time of -O2
#   (-O2's inlining is most of the cost), as the areas it calls are there;
#   the recorded playthrough takes the same CPU time either way;
# - under the sanitizers unoptimised (as test-only code, below) and without
#   UBSan's null, alignment and dynamic-type checks on each of its countless
#   pointer uses, which double its compile time: its pointers are the kit's
#   own, into values the core (fully checked) hands out, and a null one still
#   stops AddressSanitizer. Nor with line tables (a third of its compile
#   time): a report there names the script's function, whose text is beside it.
# Release builds, where benchmarks are measured, keep their level.
function(hv_script_code target)
  if(HV_SANITIZE)
    hv_test_only_code(${target})
    target_compile_options(${target} PRIVATE -fno-sanitize=null,alignment,vptr -g0)
  else()
    target_compile_options(${target} PRIVATE $<$<CONFIG:Dev>:-O1>)
  endif()
endfunction()

# hv_test_only_code(<target>)
# Compiles library code that only tests run (for one short run) unoptimised,
# as the tests' own code is: two to three times faster to compile. Release
# builds, where benchmarks are measured, keep their level.
function(hv_test_only_code target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:-O0>)
endfunction()

# hv_add_area(<area> [OBJECT] [DEPS <areas or targets>...] [APART <unit>...]
#             [JOINED <files>...])
# Makes the static library hv_<area> from every .cpp in src/<area>/. Public
# headers are included as "<area>/<name>.h" from src/. APART, JOINED: see
# hv_unity.
# OBJECT makes an object library instead, linked whole: for compiled script
# code, whose units register themselves and which nothing names directly.
function(hv_add_area area)
  cmake_parse_arguments(A "OBJECT" "" "DEPS;APART;JOINED" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${area}/*.cpp)
  if(A_OBJECT)
    add_library(hv_${area} OBJECT ${srcs})
  else()
    add_library(hv_${area} STATIC ${srcs})
  endif()
  if(HV_UNITY_SOURCES)
    hv_unity(hv_${area} APART ${A_APART} JOINED ${A_JOINED})
  else()
    hv_joined(hv_${area} ${A_JOINED})
  endif()
  if(A_OBJECT)
    hv_script_code(hv_${area})
  elseif(NOT HV_SANITIZE)
    # The test command's build (Dev) compiles the areas at -O1: about a third
    # less compile time than -O2, which was most of a fresh build; the tests
    # run them for seconds. Release builds (the run command's, the
    # benchmarks') keep their level; under the sanitizers they are at -O1.
    target_compile_options(hv_${area} PRIVATE $<$<CONFIG:Dev>:-O1>)
  endif()
  target_include_directories(hv_${area} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(dep IN LISTS A_DEPS)
    if(TARGET hv_${dep})
      target_link_libraries(hv_${area} PUBLIC hv_${dep})
    else()
      target_link_libraries(hv_${area} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# hv_add_area_tests(<area> [DEPS ...] [APART <unit>...])
# One test executable per area, test_<area>, from every .cpp in tests/<area>/.
# The sanitizer build (HV_SANITIZE) makes only those of HV_SANITIZED_AREAS,
# gathered in the target sanitized_tests.
function(hv_add_area_tests area)
  cmake_parse_arguments(A "" "" "DEPS;APART" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  if(HV_SANITIZE AND NOT area IN_LIST HV_SANITIZED_AREAS)
    return()
  endif()
  add_executable(test_${area} ${srcs})
  hv_unity(test_${area} BATCH ${HV_TEST_UNITY_BATCH} APART ${A_APART})
  # Test code is built for one short run: unoptimised it compiles about twice
  # as fast, while the areas under test stay optimised.
  target_compile_options(test_${area} PRIVATE -O0)
  # The tests' own code, shared with the main build under the sanitizers.
  hv_uninstrumented(test_${area})
  target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${area} PRIVATE hv_${area} ${A_DEPS} GTest::gtest_main)
  # Every area's tests may build data files with the writer.
  if(TARGET hv_datafile AND NOT area STREQUAL "datafile")
    target_link_libraries(test_${area} PRIVATE hv_datafile)
  endif()
  add_test(NAME ${area} COMMAND test_${area})
  set_tests_properties(${area} PROPERTIES TIMEOUT 600)
  if(HV_SANITIZE)
    add_dependencies(sanitized_tests test_${area})
  endif()
endfunction()
