# The catalogue road, without a window: the lookup reply's scan, and catalogue
# play through the play flow, against a local HTTP server and the reference
# service.
zunvo_test(test_catalogue_road
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/catalogue_road_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/core_app_main.cpp
  LIBS zunvo_media zunvo_library zunvo_online CURL::libcurl Qt6::Core
  TIMEOUT 120)
add_dependencies(test_catalogue_road zunvo-service)
