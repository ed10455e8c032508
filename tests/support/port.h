// A port for the tests' servers and hosts, on the loopback address only.
#pragma once

#include <cstdint>

// A free port of the loopback address, for UDP and TCP alike (as far as can be known).
uint16_t freeloopbackport();
