# The HTTP client runs on libcurl; stored passwords are DES-encrypted with
# nettle; the service's replies are read with jsoncpp.
target_link_libraries(zunvo_online PUBLIC CURL::libcurl PkgConfig::NETTLE PkgConfig::JSONCPP)
