# The Windows program end to end: a Linux test program starts the cross-built
# dayweave_app.exe under wine on the test session's X server and drives it
# there with real pointer and key events, against the fake task service on
# 127.0.0.1 (wine shares the loopback). Built when DAYWEAVE_WIN_APP names the
# exe (`make test-win-e2e` sets it); run inside tools/with-wine-session.sh,
# which gives the prefix, the virtual desktop and its tray. Elsewhere the
# tests skip themselves.
set(DAYWEAVE_WIN_APP "" CACHE FILEPATH "dayweave_app.exe of the Windows build, driven under wine by dayweave_wine_tests")

# Never part of the other test programs, whatever builds them.
list(FILTER TEST_SOURCES EXCLUDE REGEX ".*/tests/wine/.*")

if(DAYWEAVE_WIN_APP AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  file(GLOB WINE_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/wine/*.cpp)
  add_executable(dayweave_wine_tests ${WINE_TEST_SOURCES})
  target_link_libraries(dayweave_wine_tests PRIVATE dayweave_test_support GTest::gtest_main)
  target_compile_definitions(dayweave_wine_tests PRIVATE DAYWEAVE_WIN_APP_PATH="${DAYWEAVE_WIN_APP}")
  # One program in the one desktop at a time; a first start in a fresh
  # prefix takes a while under load.
  gtest_discover_tests(dayweave_wine_tests DISCOVERY_TIMEOUT 30
    PROPERTIES RUN_SERIAL TRUE LABELS wine TIMEOUT 300)
endif()
