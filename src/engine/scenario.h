// The scripted video player: intro and story scenes written as tag scripts that load pictures,
// create images and objects, move, jump, show, hide and wait.
#pragma once

#include <cstdio>

// Plays the script that follows in source, one frame per tag, until "/video", Esc or Enter (a
// skip) or the end of the stream; fades out and removes every component the video created.
// source is left just after the last tag read.
void playvideo(FILE *source);
