# The play flow and its hash road, without a window: against a local HTTP
# server and the reference service.
zunvo_test(test_play_flow
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/play_flow_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/core_app_main.cpp
  LIBS zunvo_media zunvo_library zunvo_online Qt6::Core
  TIMEOUT 120)
add_dependencies(test_play_flow zunvo-service)
