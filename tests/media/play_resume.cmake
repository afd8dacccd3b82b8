# Resume where you left off: the play flow's keys and the player's looks,
# against the real history database.
zunvo_test(test_play_resume
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/play_resume_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/core_app_main.cpp
  LIBS zunvo_media zunvo_library Qt6::Core)
add_dependencies(test_play_resume zunvo_library_template)
target_compile_definitions(test_play_resume PRIVATE ZUNVO_TEST_PROGRAM_DIR="${ZUNVO_BIN_DIR}")
