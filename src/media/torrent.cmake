# The torrent reader hashes with nettle's SHA-1.
target_link_libraries(zunvo_media PUBLIC PkgConfig::NETTLE)
