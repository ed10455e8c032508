// The server's figures, kept as it runs and given as Prometheus text at /metrics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct typemetrics {
    uint64_t connections = 0;        // connections opened
    uint64_t refused = 0;            // turned away at once (limits, full, stopping)
    uint64_t kicked = 0;             // closed by the server, with a reason
    uint64_t logins = 0;             // keys proved
    uint64_t received = 0, sent = 0; // messages
    uint64_t relayed = 0;            // inputs messages relayed
    uint64_t made = 0, ended = 0, voided = 0;
    uint64_t desyncs = 0;
    uint64_t verified = 0, verifyfailed = 0;
    uint64_t watches = 0;
    uint64_t http = 0; // HTTP requests answered
};
extern typemetrics metrics;

// What is counted at the moment of asking.
struct metricsnow {
    size_t connections = 0, players = 0, matches = 0, queue = 0;
};

// A pairing's wait, in seconds.
void metrics_queuewait(double seconds);
// The relay's time for one inputs message, µs.
void metrics_relay(double us);
std::string metrics_text(const metricsnow &now);
