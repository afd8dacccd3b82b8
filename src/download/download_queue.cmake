# The download queue's list kept between runs lives in the history database.
target_link_libraries(zunvo_download PUBLIC zunvo_library)
