# The download queue's list kept between runs lives in the history database.
target_link_libraries(zunvo_download PUBLIC zunvo_library)

# The completion sound, a short chime of our own, goes into the program folder.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/down_voice.wav ${ZUNVO_BIN_DIR}/down_voice.wav COPYONLY)
# The catalogue road's lookup gives downloads their address and cookie.
target_link_libraries(zunvo_download PUBLIC zunvo_media zunvo_online)
# Whatever links the queue starts the engine module from the program folder:
# it is built first.
add_dependencies(zunvo_download zunvo_xldl)
