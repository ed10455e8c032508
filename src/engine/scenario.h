// The scripted video player: intro and story scenes written as tag scripts that load pictures,
// create images and objects, move, jump, show, hide and wait.
#pragma once

#include <cstdint>
#include <cstdio>

// How a video takes Enter: as Esc, a skip of the whole video (the intro), or as a step on (a
// story scene: Enter ends the wait in progress, on to the next caption, and Esc alone skips).
enum typevideoenter : int16_t { video_enterskips, video_entersteps };

// Plays the script that follows in source, one frame per tag, until "/video", Esc (a skip; Enter
// as enter says) or the end of the stream; fades out and removes every component the video
// created. A note, when given, is a line on a plate over the foot of every frame. source is left
// just after the last tag read.
void playvideo(FILE *source, typevideoenter enter = video_enterskips, const char *note = nullptr);
