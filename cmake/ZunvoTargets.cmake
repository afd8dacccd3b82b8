# zunvo_library(NAME SOURCES... [LIBS ...]): one static library per folder.
function(zunvo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    # A folder whose first sources are not written yet still gives a target.
    set(ARG_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${ARG_SOURCES} "// no sources yet\n")
  endif()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# zunvo_test(NAME SOURCES... [LIBS ...] [DISPLAY]): a GoogleTest executable whose
# cases each run as their own CTest test, in their own temporary HOME and XDG
# folders (tests/support/test_env). DISPLAY marks suites that need Xvfb.
function(zunvo_test name)
  cmake_parse_arguments(ARG "DISPLAY" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE zunvo_test_support GTest::gtest GTest::gmock ${ARG_LIBS})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # gtest_discover_tests passes only the first element of an ENVIRONMENT list
  # on, so the test environment is compiled into each test executable instead:
  # a static initialiser sets every variable the caller has not set already.
  set(env_pairs
    "LC_ALL=C.UTF-8"
    "ZUNVO_PROGRAM_DIR=${ZUNVO_BIN_DIR}"
    "ZUNVO_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    "ZUNVO_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "QTWEBENGINE_DISABLE_SANDBOX=1")
  if(NOT ARG_DISPLAY)
    list(APPEND env_pairs "QT_QPA_PLATFORM=offscreen")
  endif()
  set(env_source "#include <cstdlib>\nnamespace {\nstruct TestEnvironmentDefaults {\n  TestEnvironmentDefaults() {\n")
  foreach(pair IN LISTS env_pairs)
    string(FIND "${pair}" "=" eq)
    string(SUBSTRING "${pair}" 0 ${eq} var)
    math(EXPR value_start "${eq} + 1")
    string(SUBSTRING "${pair}" ${value_start} -1 value)
    string(APPEND env_source "    setenv(\"${var}\", \"${value}\", 0);\n")
  endforeach()
  string(APPEND env_source "  }\n} defaults;\n}  // namespace\n")
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cpp)
  file(CONFIGURE OUTPUT ${env_file} CONTENT "${env_source}")
  target_sources(${name} PRIVATE ${env_file})
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# zunvo_fuzzer(NAME SOURCES... [LIBS ...]): a libFuzzer target, built by `make fuzz`.
function(zunvo_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY ZUNVO_FUZZERS ${name})
endfunction()

# zunvo_bench(NAME SOURCES... [LIBS ...]): a Google Benchmark executable.
function(zunvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchbin)
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_LIBS})
endfunction()

# Subfolders of a tree (tests/, bench/, fuzz/) that mirror src/: each is added
# when it has a CMakeLists.txt.
function(zunvo_add_mirrored_subdirs root)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${root}/${child} AND EXISTS ${root}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
