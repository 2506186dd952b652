# Shared build settings and helpers for every area of the project.

add_compile_options(-Wall -Wextra)

if(QEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# QEL_AREAS narrows a build to some folders (for example "platform/host;tests/host"), so work
# on one area is not held up by another area's half-finished build files. Empty: everything.
set(QEL_AREAS "" CACHE STRING "Folders to build (empty: all)")

# True when the folder (relative to the project root) is wanted under QEL_AREAS: it is an
# area, lies inside one, or is a parent folder on the way to one.
function(qel_area_wanted rel out)
  if(NOT QEL_AREAS)
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  foreach(area IN LISTS QEL_AREAS)
    string(FIND "${rel}/" "${area}/" a_in_rel)
    string(FIND "${area}/" "${rel}/" rel_in_a)
    if(a_in_rel EQUAL 0 OR rel_in_a EQUAL 0)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Adds folder/CMakeLists.txt when it exists (and QEL_AREAS wants it).
function(qel_add_optional_subdir dir)
  set(full ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${full})
  qel_area_wanted("${rel}" wanted)
  if(wanted AND EXISTS ${full}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Adds every direct subfolder of dir that has a CMakeLists.txt, in name order.
function(qel_add_subdirs dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir}
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child})
      qel_add_optional_subdir(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Restricts a shared library's dynamic symbols to those named in a linker version script.
function(qel_export_map target mapfile)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${mapfile})
  target_link_options(${target} PRIVATE "-Wl,--version-script=${mapfile}")
endfunction()

# qel_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s])
# Builds a GoogleTest binary and registers its tests with ctest, discovered when the tests run
# (not at build time, so sanitizer builds and cross-process tests need nothing at configure).
function(qel_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# qel_add_server_folder_tests(target [FILTER expr])
# Registers the cases of a qel_add_gtest program a second time, suffixed ".server_folders",
# with the folders of its environments on a PostgreSQL server (QELTEST_FOLDERS=server, see
# tests/support/qeltest_env.h); FILTER (a --gtest_filter) leaves out cases about files. They
# skip when QEL_TEST_PG names no test cluster.
function(qel_add_server_folder_tests target)
  cmake_parse_arguments(S "" "FILTER" "" ${ARGN})
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/qeltest_server_mode.cc)
  set(filter)
  if(S_FILTER)
    set(filter TEST_FILTER "${S_FILTER}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_SUFFIX .server_folders ${filter}
    PROPERTIES LABELS "server" TIMEOUT 600 ENVIRONMENT "QELTEST_FOLDERS=server"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endfunction()

# qel_add_fuzzer(NAME name SOURCES ... [LIBS ...] CORPUS dir)
# A libFuzzer target (LLVMFuzzerTestOneInput). With QEL_FUZZ (clang) it is a real fuzzer;
# otherwise it links a small driver that replays every file of the seed corpus, registered as a
# ctest test with the label fuzz-replay, so CI checks the corpus without fuzzing.
function(qel_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  if(QEL_FUZZ)
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fuzz_replay_main.cc)
  endif()
  if(QEL_BUILD_TESTS)
    add_test(NAME ${F_NAME}.replay COMMAND ${F_NAME} ${F_CORPUS})
    set_tests_properties(${F_NAME}.replay PROPERTIES LABELS fuzz-replay TIMEOUT 300)
  endif()
endfunction()
