// The wave player: plays the synthesizer's WAV images on the wave-output device through a ring
// of four buffers, so that synthesis goes on while earlier blocks play.
//
// Everything runs on the main thread. The device hands finished buffers back as MM_WOM_DONE
// messages to the console window, so a buffer comes back only while that thread pumps messages:
// in the player's own waits, in WavePlaying and WaveStop, and in any caller's consoleSleep.
#pragma once

#include <cstddef>
#include <cstdint>

#include "synth/waveDevice.h"

constexpr int kWaveBufferCount = 4;
constexpr size_t kWaveBufferSize = 65534;
// A shorter block is played as this many bytes, the rest silence.
constexpr size_t kWaveMinimumBlock = 256;

// Plays the samples of a WAV image in memory (RIFF header, "fmt " chunk first, then chunks up
// to "data"); an image that is not one, or that holds no "data" chunk, plays nothing. The samples
// are copied before it returns; it waits while all four buffers are in use.
void PlayWaveImage(const uint8_t* image, size_t size);

// Opens the device in this format if needed (after what is queued in another format has
// played) and queues the samples. 0, or the device's error when it cannot be opened: the samples
// are then dropped, and the next call tries again.
int PlayPcm(const uint8_t* samples, size_t length, int32_t rate, int32_t bits, int32_t channels);

// Pumps messages, closes the device once it has run dry or a waiting key stops it, and tells
// whether buffers are still in use.
bool WavePlaying();

// Silences at once and closes the device; no buffer is in use afterwards.
void WaveStop();

// Gives a buffer back: the handler of every MM_WOM_DONE message.
void OnWaveDone(WaveHeader* header);

// The player's state.
int WaveBuffersInUse();
int WaveLastBuffer();  // 1 to 4, 0 before the first block
bool WaveDeviceOpen();
WaveFormat WaveOpenFormat();
