# lumo_add_test(NAME name SOURCES a.cpp... LIBS lib... [ENV VAR=value] [TIMEOUT s]
#               [FIXTURE name])
# One GoogleTest executable, run by ctest as one test per case. Every test runs headless:
# Qt draws offscreen and gets a private runtime folder.
set(LUMO_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${LUMO_TEST_RUNTIME_DIR})
file(CHMOD ${LUMO_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(lumo_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;FIXTURE" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/TestEnvironment.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    LUMO_TEST_RUNTIME_DIR="${LUMO_TEST_RUNTIME_DIR}"
    LUMO_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMO_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # The common environment is set by TestEnvironment.cpp: a list in ENVIRONMENT does not
  # survive test discovery whole. ENV takes at most one extra VAR=value.
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_FIXTURE)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  if(T_ENV)
    list(GET T_ENV 0 first_env)
    list(APPEND props ENVIRONMENT "${first_env}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
