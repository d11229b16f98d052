# lumo_add_test(NAME name SOURCES a.cpp... LIBS lib... [ENV VAR=value...] [TIMEOUT s]
#               [FIXTURE name] [REALTIME])
# One GoogleTest executable, run by ctest as one test per case, named as GoogleTest names it.
# REALTIME marks a program whose cases play or wait in real time: they carry the label
# realtime (`ctest -LE realtime` leaves them out) and, in a tree that has no cost data yet,
# start before the others, for they take the longest.
# Every test runs headless: Qt draws offscreen and gets a private runtime folder. ENV sets
# each VAR=value for the program itself, over the caller's, so that it holds also when the
# program runs without ctest.
set(LUMO_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${LUMO_TEST_RUNTIME_DIR})
file(CHMOD ${LUMO_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(lumo_add_test)
  cmake_parse_arguments(T "REALTIME" "NAME;TIMEOUT;FIXTURE" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES}
    ${PROJECT_SOURCE_DIR}/tests/support/TestEnvironment.cpp
    ${PROJECT_SOURCE_DIR}/tests/support/LeakSuppressions.cpp)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Shared helpers are included as "tests/support/...".
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${T_NAME} PRIVATE
    LUMO_TEST_RUNTIME_DIR="${LUMO_TEST_RUNTIME_DIR}"
    LUMO_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    LUMO_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")

  # ENV goes into the program rather than into the tests' ENVIRONMENT property, where a
  # list of more than one value does not survive test discovery whole.
  set(env_entries "")
  foreach(entry IN LISTS T_ENV)
    if(NOT entry MATCHES "^[A-Za-z_][A-Za-z0-9_]*=")
      message(FATAL_ERROR "lumo_add_test(${T_NAME}): ENV takes VAR=value, not '${entry}'")
    endif()
    string(APPEND env_entries "    R\"lumo-env(${entry})lumo-env\",\n")
  endforeach()
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}-environment.inc)
  file(CONFIGURE OUTPUT ${env_file} CONTENT "${env_entries}")
  target_compile_definitions(${T_NAME} PRIVATE LUMO_TEST_ENVIRONMENT_FILE="${env_file}")

  set(props TIMEOUT ${T_TIMEOUT})
  if(T_FIXTURE)
    list(APPEND props FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  if(T_REALTIME)
    list(APPEND props LABELS realtime COST 1000)
  endif()
  # A case's name is GoogleTest's own, never the printed value of its parameter.
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

# The demo service's media, made once by the fixture demo_media before the tests that start
# the service.
set(LUMO_DEMO_MEDIA_CACHE ${CMAKE_BINARY_DIR}/demo-media-cache)
add_test(NAME demo_media_cache
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/make-demo-media.sh
          $<TARGET_FILE:lumo-demo-service> ${LUMO_DEMO_MEDIA_CACHE})
set_tests_properties(demo_media_cache PROPERTIES FIXTURES_SETUP demo_media TIMEOUT 600)

# lumo_uses_demo_service(target)
# For a test program that starts the demo service (tests/support/DemoServiceProcess.hpp): the
# service is built first, and the program finds it and the shared media also when it runs
# without the environment ctest gives it. Its tests still name the fixture demo_media.
function(lumo_uses_demo_service target)
  add_dependencies(${target} lumo-demo-service)
  target_compile_definitions(${target} PRIVATE
    LUMO_DEMO_SERVICE_BINARY="$<TARGET_FILE:lumo-demo-service>"
    LUMO_DEMO_MEDIA_CACHE="${LUMO_DEMO_MEDIA_CACHE}")
endfunction()
