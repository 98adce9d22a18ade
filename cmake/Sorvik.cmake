# Helpers shared by every folder's CMakeLists.txt.

set(SORVIK_WARNINGS -Wall -Wextra -Werror)

# The version header (generated/sorvik/BuildVersion.h): the project's version, the release
# label and the build banner, whose words are the configuring machine's, reduced to
# characters that need no quoting.
set(SORVIK_BUILD_NUMBER 21 CACHE STRING "Build number of the release label")
function(sorvik_banner_word out value)
  string(REGEX REPLACE "[^A-Za-z0-9_.:+-]" "_" value "${value}")
  if(value STREQUAL "")
    set(value "unknown")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
string(TIMESTAMP build_date "%Y-%m-%d_%H:%M:%S_UTC" UTC)
set(build_user "$ENV{USER}")
if(build_user STREQUAL "")
  execute_process(COMMAND id -un OUTPUT_VARIABLE build_user OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
cmake_host_system_information(RESULT build_host QUERY HOSTNAME)
sorvik_banner_word(SORVIK_BUILD_DATE "${build_date}")
sorvik_banner_word(SORVIK_BUILD_USER "${build_user}")
sorvik_banner_word(SORVIK_BUILD_TOOLCHAIN "${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}")
sorvik_banner_word(SORVIK_BUILD_HOST "${build_host}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/sorvik/BuildVersion.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)

if(SORVIK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SORVIK_FUZZ)
  # Instrument the libraries for coverage; the targets add the fuzzer main themselves.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# GoogleTest: the installed one natively, built from Debian's sources otherwise.
if(NOT SORVIK_FUZZ)
  if(CMAKE_CROSSCOMPILING OR SORVIK_SANITIZE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

find_package(Threads REQUIRED)
if(NOT SORVIK_PORTABLE)
  find_package(OpenSSL 3.0 REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(EXPAT REQUIRED)
endif()

# sorvik_library(NAME [SOURCES files...] [DEPS libs...] [EXTERNAL])
#   One static library from the folder's *.cpp (or the SOURCES given). EXTERNAL marks a
#   library that needs OpenSSL, zlib or expat: the portable build leaves it out.
function(sorvik_library name)
  cmake_parse_arguments(L "EXTERNAL" "" "SOURCES;DEPS" ${ARGN})
  if(L_EXTERNAL AND SORVIK_PORTABLE)
    return()
  endif()
  if(NOT L_SOURCES)
    file(GLOB L_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT L_SOURCES)
    return()  # a folder whose first sources have not landed yet
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${SORVIK_WARNINGS})
  target_link_libraries(${name} PUBLIC ${L_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY SORVIK_LIBRARIES ${name})
endfunction()

# sorvik_tests(LIBS libs... [DIR test] [LABEL unit] [NATIVE_ONLY files...])
#   One gtest executable per <dir>/*.cpp, named <folder>_<file>, registered with CTest.
#   NATIVE_ONLY names the files (without .cpp) that the cross build leaves out: suites that
#   need what its emulator cannot give (README's big-endian paragraph says what, per suite).
function(sorvik_tests)
  cmake_parse_arguments(T "" "DIR;LABEL" "LIBS;NATIVE_ONLY" ${ARGN})
  if(SORVIK_FUZZ)
    return()
  endif()
  foreach(lib IN LISTS T_LIBS)
    if(NOT TARGET ${lib})
      # Legitimate only when the library is not built in this flavour at all (the portable
      # build has no external libraries); sorvik_check_skipped() tells at the end.
      set_property(GLOBAL APPEND PROPERTY SORVIK_SKIPPED "${CMAKE_CURRENT_SOURCE_DIR}|${lib}")
      return()
    endif()
  endforeach()
  if(NOT T_DIR)
    set(T_DIR test)
  endif()
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  # SORVIK_TEST_ENVIRONMENT: what a toolchain file adds (the cross build's).
  set(environment "SORVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${SORVIK_TEST_ENVIRONMENT})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${T_DIR}/*.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(unit ${src} NAME_WE)
    if(CMAKE_CROSSCOMPILING AND unit IN_LIST T_NATIVE_ONLY)
      continue()
    endif()
    set(exe ${folder}_${unit})
    add_executable(${exe} ${src})
    target_compile_options(${exe} PRIVATE ${SORVIK_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS ${T_LABEL} TIMEOUT 300
      ENVIRONMENT "${environment}")
  endforeach()
endfunction()

# sorvik_fuzzer(NAME SOURCE file LIBS libs...)
#   A libFuzzer target run briefly by CTest over its corpus fuzz/corpus/NAME.
function(sorvik_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE" "LIBS" ${ARGN})
  foreach(lib IN LISTS F_LIBS)
    if(NOT TARGET ${lib})
      set_property(GLOBAL APPEND PROPERTY SORVIK_SKIPPED "fuzz_${name}|${lib}")
      return()
    endif()
  endforeach()
  add_executable(fuzz_${name} ${F_SOURCE})
  target_compile_options(fuzz_${name} PRIVATE ${SORVIK_WARNINGS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  add_test(NAME fuzz_${name}
    COMMAND ${CMAKE_SOURCE_DIR}/fuzz/run-fuzzer $<TARGET_FILE:fuzz_${name}>
            ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 120
    ENVIRONMENT "SORVIK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# True in the default build, where integration, kernel and benchmark targets belong (not in
# the cross build, whose programs run only under an emulator).
if(NOT SORVIK_FUZZ AND NOT SORVIK_SANITIZE AND NOT SORVIK_PORTABLE AND NOT CMAKE_CROSSCOMPILING)
  set(SORVIK_FULL_BUILD ON)
else()
  set(SORVIK_FULL_BUILD OFF)
endif()

# sorvik_check_skipped()
#   Called once at the end of the top-level list: tests or fuzz targets skipped because a
#   library was not defined yet, while it is defined later, would silently never be built.
function(sorvik_check_skipped)
  get_property(skipped GLOBAL PROPERTY SORVIK_SKIPPED)
  foreach(entry IN LISTS skipped)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 where)
    list(GET parts 1 lib)
    if(TARGET ${lib})
      message(FATAL_ERROR "${where}: tests skipped because ${lib} was not defined yet; "
                          "add that folder after ${lib}'s, or link ${lib} through DEPS")
    endif()
  endforeach()
endfunction()
