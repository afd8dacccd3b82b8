# The HTTP client runs on libcurl; stored passwords are DES-encrypted with nettle.
target_link_libraries(zunvo_online PUBLIC CURL::libcurl PkgConfig::NETTLE)
