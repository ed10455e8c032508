// WAV files: the sound effects of the data set and the players' own, read into the mixer's
// form (16-bit mono at the output rate), and the data set's written by mkdata.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The longest sound effect kept, in seconds: a longer file is cut there.
constexpr int wave_longest = 20;

// Reads a RIFF WAVE file of PCM samples (8-bit unsigned or 16-bit signed, one or two channels,
// 4000..192000 Hz) into *out as 16-bit mono at `rate` (two channels are averaged, another rate
// is converted by linear interpolation). Returns "" when read, else why not (*out is then
// empty). Never reads outside data.
std::string wave_decode(const uint8_t *data, size_t size, int rate, std::vector<int16_t> *out);

// The bytes of a WAV file of 16-bit mono PCM at `rate` holding these samples.
std::vector<uint8_t> wave_encode(const std::vector<int16_t> &samples, int rate);
