#pragma once

#include <string>

namespace zunvo {

// One entry of the play history. play_mode 0 is a local path or playable
// address held in `hash`; 1 is one file of a torrent whose info-hash is in
// `hash` and whose file index is `torrent_index` (-1 when there is none).
struct PlayItem {
    int play_mode = 0;
    std::string name;
    std::string hash;
    int torrent_index = -1;

    friend bool operator==(const PlayItem&, const PlayItem&) = default;
};

}  // namespace zunvo
