#pragma once

#include <functional>
#include <string>

namespace zunvo::platform {

// Plays a sound file (the wav beside the program) without waiting for it,
// through the first sound player of the desktop found on PATH (pw-play,
// paplay, aplay, ffplay). False, and silent, when the file does not exist or
// no player is there: a missing sound never stops the program.
bool PlaySoundFile(const std::string& path);

// While a recorder is set, PlaySoundFile hands it the path instead of playing
// (tests). An empty function restores the real behaviour.
using SoundRecorder = std::function<void(const std::string& path)>;
void SetSoundRecorder(SoundRecorder recorder);

}  // namespace zunvo::platform
