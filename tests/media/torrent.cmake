# The torrent reader, checked against libtorrent and transmission-show.
zunvo_test(test_torrent
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/torrent_info_hash_test.cpp
  LIBS zunvo_media PkgConfig::LIBTORRENT GTest::gtest_main)
