// Pause for live playback, for the tools (the program itself never pauses, and links none of
// it): the device stops taking from the ring and plays out what it holds, the render thread
// renders nothing meanwhile, and the queries then hold their answer.
#pragma once

namespace gf {

// Pauses the music, or goes on from where it stopped; nothing is lost or played twice. From
// the thread that started playback, while it runs. A pause returns at once; a resume waits,
// 300 ms at most for each, until the device's position moves again and the render thread has
// looked at it, so that the queries go by it.
void pausePlayback(bool paused);

// True once paused music has stopped sounding: the queries' answer stands still.
bool isPlaybackHeld();

}  // namespace gf
