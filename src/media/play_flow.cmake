#The play flow and the hash road : replies parsed with jsoncpp, requests over
#the online HTTP client, played items recorded in the local library.
target_link_libraries(zunvo_media PUBLIC PkgConfig::JSONCPP zunvo_online zunvo_library)
