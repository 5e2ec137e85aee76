# Adds every direct sub-folder of the current source folder that has a CMakeLists.txt,
# so a new area only drops its folder in place.
# What a sanitizer prints when it reports: a test whose output (its children's included) holds
# it fails, whatever its exit status (a program that ends with _Exit, a child whose status the
# parent does not pass on). Set on every test of a sanitizer build: orx_sanitizer_gate in every
# folder that adds tests (the helpers below call it), and orx_add_gtest for the cases it finds
# at test time.
set(ORX_SANITIZER_REPORT
  "WARNING: ThreadSanitizer: |ERROR: AddressSanitizer: |ERROR: LeakSanitizer: |SUMMARY: UndefinedBehaviorSanitizer: |: runtime error: ")

function(_orx_gate_folder_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_tests_properties(${tests} PROPERTIES FAIL_REGULAR_EXPRESSION "${ORX_SANITIZER_REPORT}")
  endif()
endfunction()

# Every test of the current folder gets the sanitizer gate once the folder is read (sanitizer
# builds only; once per folder).
macro(orx_sanitizer_gate)
  if(ORX_SANITIZE)
    get_property(_orx_gated DIRECTORY PROPERTY ORX_SANITIZER_GATED)
    if(NOT _orx_gated)
      set_property(DIRECTORY PROPERTY ORX_SANITIZER_GATED TRUE)
      cmake_language(DEFER CALL _orx_gate_folder_tests)
    endif()
  endif()
endmacro()

macro(orx_add_subdirs)
  orx_sanitizer_gate()
  file(GLOB _orx_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _orx_children)
  foreach(_orx_child IN LISTS _orx_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_orx_child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_orx_child}/CMakeLists.txt)
      add_subdirectory(${_orx_child})
    endif()
  endforeach()
endmacro()

# A platform layer: an object library under src/platform/<name>, folded into orxcore, so that
# the state it holds (registries, devices) exists once per process. Its objects keep default
# visibility: the layer's header is its face. Users link orxcore, never the layer itself.
function(orx_platform_layer name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(platform_${name} OBJECT ${P_SOURCES})
  target_include_directories(platform_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${P_INCLUDES})
  if(P_LIBS)
    target_link_libraries(platform_${name} PUBLIC ${P_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ORX_PLATFORM_LIBS platform_${name})
endfunction()

# A plug-in: a module written to lib/plugin of the build tree, linking orxcore. Built with
# hidden visibility: it exports only what ORX_PLUGIN_EXPORT marks (its CreateOrxPlugIn).
function(orx_add_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  target_link_libraries(${name} PRIVATE orxcore ${P_LIBS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${ORX_PLUGIN_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# Path macros of a test program: each NAME expands to the run-time path of a file, named relative
# to the checkout (SOURCE NAME=rel), the build tree (BUILD NAME=rel) or as a target's file in the
# build tree (TARGETS NAME=target), through tests/support/orx_test_paths.h. No object then holds a
# folder of this checkout, so a second clone's build takes every one from the compiler cache.
function(orx_test_paths name)
  cmake_parse_arguments(P "PUBLIC" "" "SOURCE;BUILD;TARGETS" ${ARGN})
  set(scope PRIVATE)
  if(P_PUBLIC)
    set(scope PUBLIC)
  endif()
  set(defs)
  foreach(kind SOURCE BUILD TARGETS)
    foreach(pair IN LISTS P_${kind})
      string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" matched "${pair}")
      if(NOT matched)
        message(FATAL_ERROR "orx_test_paths(${name}): NAME=value expected, got ${pair}")
      endif()
      set(macro ${CMAKE_MATCH_1})
      set(value ${CMAKE_MATCH_2})
      if(kind STREQUAL "SOURCE")
        list(APPEND defs "${macro}=::orxtest::SourceFile(\"${value}\")")
      elseif(kind STREQUAL "BUILD")
        list(APPEND defs "${macro}=::orxtest::BuildFile(\"${value}\")")
      else()
        list(APPEND defs
          "${macro}=::orxtest::BuildFile(\"$<PATH:RELATIVE_PATH,$<TARGET_FILE:${value}>,${CMAKE_BINARY_DIR}>\")")
      endif()
    endforeach()
  endforeach()
  target_compile_definitions(${name} ${scope} ${defs})
  target_link_libraries(${name} ${scope} orx_test_paths)
endfunction()

# A GoogleTest program registered with CTest, one CTest entry per test case.
# TIMEOUT bounds every case (seconds, default 120).
function(orx_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(discovery_timeout 60)
  if(ORX_SANITIZE)
    # A sanitized program runs several times slower: its bound against hangs grows with it,
    # and so does the bound on listing its cases after the link.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
    set(discovery_timeout 240)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE orxcore orx_test_support GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  # The program's folders, the build root and the shared support are named relative to the
  # checkout and the build tree and found at run time, so every object is the same in any clone.
  file(RELATIVE_PATH subdir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ORX_TEST_SUBDIR="${subdir}")
  orx_test_paths(${name} SOURCE ORX_TEST_SOURCE_DIR=${subdir} ORX_TEST_SUPPORT_DIR=tests/support)
  orx_test_paths(${name} BUILD ORX_TEST_BINARY_DIR=${subdir} ORX_BUILD_ROOT=)
  set(props TIMEOUT ${T_TIMEOUT})
  if(ORX_SANITIZE)
    list(APPEND props FAIL_REGULAR_EXPRESSION "${ORX_SANITIZER_REPORT}")
  endif()
  if(ORX_SANITIZE STREQUAL "address")
    # Leaks of third-party libraries (never ours) are listed in tests/lsan.supp.
    list(APPEND props ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  elseif(ORX_SANITIZE STREQUAL "thread")
    # Races inside the system libraries we call (see the file) are not ours to mend.
    list(APPEND props ENVIRONMENT
      "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:second_deadlock_stack=1")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT ${discovery_timeout}
    PROPERTIES ${props})
endfunction()

# A Google Benchmark program (built, not run by CI).
function(orx_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE orxcore benchmark::benchmark ${B_LIBS})
  # bench_pair.h: project and peer side by side.
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
endfunction()

# A Qt Test program of a Qt layer or library (not the client: see jurisline_add_qtest), one
# bounded CTest entry run by tests/Jurisline/support/run_qtest.sh in a fresh HOME/XDG, offscreen
# or on an Xvfb of its own (SCREENS n: n screens side by side). It links the test paths
# (orxtest::SourceRoot(), ...) and sees only ORX_TEST_SUBDIR, its folder relative to either tree.
function(orx_add_qtest name)
  cmake_parse_arguments(T "" "MODE;TIMEOUT;SCREENS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_MODE MATCHES "^(offscreen|xvfb)$")
    message(FATAL_ERROR "orx_add_qtest(${name}): MODE offscreen or xvfb")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  if(ORX_SANITIZE)
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * 4")
  endif()
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test Widgets)
  orx_sanitizer_gate()
  add_executable(${name} ${T_SOURCES})
  # Qt Test programs are one file each, and some set Qt Test switches before its headers: each
  # file stays a unit of its own.
  set_target_properties(${name} PROPERTIES AUTOMOC ON UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE orx_test_paths Qt5::Test Qt5::Widgets ${T_LIBS})
  file(RELATIVE_PATH subdir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ORX_TEST_SUBDIR="${subdir}")
  # The wrapper stops the program a little before CTest would, so its Xvfb goes with it.
  math(EXPR inner "${T_TIMEOUT} - 10")
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/Jurisline/support/run_qtest.sh ${T_MODE} ${inner} $<TARGET_FILE:${name}>)
  set(env)
  if(T_SCREENS)
    list(APPEND env "JURISLINE_XVFB_SCREENS=${T_SCREENS}")
  endif()
  if(ORX_SANITIZE STREQUAL "address")
    list(APPEND env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
    # Debian's Qt keeps no frame pointers: only the full unwinder names the Qt library of a block.
    list(APPEND env "ASAN_OPTIONS=fast_unwind_on_malloc=0")
    list(APPEND env "GALLIUM_DRIVER=softpipe")
  elseif(ORX_SANITIZE STREQUAL "thread")
    list(APPEND env "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp:second_deadlock_stack=1")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "qtest;${T_MODE};${T_LABELS}")
  if(env)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  endif()
endfunction()
