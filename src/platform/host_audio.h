// The sound output: the audio device, or the WAV file of a headless run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Sound. The engine's mixer writes `frames` stereo frames (left, right: 16-bit signed, at the
// rate host_startaudio returned) into out. In the window the audio device's thread calls it,
// with the audio lock held; headless with --audio-out the retrace wait calls it for exactly
// 48000/70 frames (the fraction carried) and a delay for 48 frames a millisecond, so the WAV
// file follows the virtual clock sample for sample.
typedef void (*typemixer)(int16_t *out, int frames);
// Starts the sound output with this mixer: the window's audio device (48 kHz stereo, or the
// rate the device insists on, 512 frames a buffer), or headless the WAV file of --audio-out.
// Returns the output rate, or 0 with *why saying why there is none (headless without
// --audio-out, no audio device). Called once, by the sound module.
int host_startaudio(typemixer mixer, const char **why);
// Stops the device, or writes the WAV file's sizes and closes it; safe to call twice.
void host_stopaudio(void);
// Between the two, the mixer does not run: the main thread changes what the mixer reads.
void host_lockaudio(void);
void host_unlockaudio(void);
// Device buffers filled late since the start (an underrun the player may have heard): the
// mixer took longer than the buffer lasts, or the device waited four buffers for it.
long host_audiounderruns(void);
