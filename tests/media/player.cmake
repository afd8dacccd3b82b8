# The player host and its helpers. The host suite drives the build's engine
# module, headless.
zunvo_test(test_player_host
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/player_host_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/player_play_time_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/player_sink_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/engines/player/qt_test_main.cpp
  LIBS zunvo_engine_harness
  TIMEOUT 120)
add_dependencies(test_player_host zunvo_aplayer)
