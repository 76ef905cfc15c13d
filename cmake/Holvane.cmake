# Build conventions shared by every area, test and benchmark.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Dev CACHE STRING "Build type" FORCE)
endif()
# Dev: optimised with debug info and assertions kept on (tests rely on them).
set(CMAKE_CXX_FLAGS_DEV "-O2 -g" CACHE STRING "")
set(CMAKE_C_FLAGS_DEV "-O2 -g" CACHE STRING "")

find_program(HV_CCACHE ccache)
if(HV_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${HV_CCACHE})
endif()

# Same bits on every machine: no contraction into fused multiply-add, no fast-math.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)
if(HV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# The thread sanitizer, for the collector thread's runs (see the README).
option(HV_TSAN "Build with ThreadSanitizer" OFF)
if(HV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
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

# hv_add_area(<area> [DEPS <areas or targets>...])
# Makes the static library hv_<area> from every .cpp in src/<area>/. Public
# headers are included as "<area>/<name>.h" from src/.
function(hv_add_area area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${area}/*.cpp)
  add_library(hv_${area} STATIC ${srcs})
  target_include_directories(hv_${area} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  foreach(dep IN LISTS A_DEPS)
    if(TARGET hv_${dep})
      target_link_libraries(hv_${area} PUBLIC hv_${dep})
    else()
      target_link_libraries(hv_${area} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# hv_add_area_tests(<area> [DEPS ...])
# One test executable per area, test_<area>, from every .cpp in tests/<area>/.
function(hv_add_area_tests area)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${area}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${area} ${srcs})
  target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${area} PRIVATE hv_${area} ${A_DEPS} GTest::gtest_main)
  # Every area's tests may build data files with the writer.
  if(TARGET hv_datafile AND NOT area STREQUAL "datafile")
    target_link_libraries(test_${area} PRIVATE hv_datafile)
  endif()
  add_test(NAME ${area} COMMAND test_${area})
  set_tests_properties(${area} PROPERTIES TIMEOUT 600)
endfunction()
