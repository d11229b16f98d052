# lumo_add_test(NAME name SOURCES a.cpp... LIBS lib... [ENV VAR=value...] [TIMEOUT s])
# One GoogleTest executable, run by ctest as one test per case. Every test runs headless:
# Qt draws offscreen and gets a private runtime folder.
set(LUMO_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-runtime)
file(MAKE_DIRECTORY ${LUMO_TEST_RUNTIME_DIR})
file(CHMOD ${LUMO_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

function(lumo_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${LUMO_TEST_RUNTIME_DIR};LUMO_SOURCE_DIR=${CMAKE_SOURCE_DIR};LUMO_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
endfunction()
