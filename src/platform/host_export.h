// The video export of a replay through ffmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The video export. --export FILE (which makes the run headless and gives it a sound output)
// names it; from host_exportbegin on, every frame shown goes to FILE through the ffmpeg
// program, one video frame per retrace (70 frames per second; a GIF takes every second frame),
// with the sound rendered from then on (a GIF has none), and a progress bar with the time left
// runs on the terminal, counting towards `frames`. host_exportbegin is false,
// with a message on standard error, when the export cannot start (no ffmpeg); host_exportend
// waits for ffmpeg and is false when the video could not be made.
const char *host_exportpath(void); // "" without --export
bool host_exportbegin(uint32_t frames);
bool host_exportend(void);
