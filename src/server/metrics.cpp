/*
 * Collects the server's running figures and writes them out in Prometheus' text format. Counters
 * are added to directly in the shared metrics object, while the two waiting-time histograms are
 * fed through metrics_queuewait and metrics_relay. metrics_text joins both with the momentary
 * figures its caller passes in, and resets nothing, so it can be asked repeatedly. None of this
 * state is atomic or locked, so updates and reading belong on one thread.
 */
#include "server/metrics.h"

#include <cstdarg>
#include <cstdio>

#include "server/core.h"

typemetrics metrics;

namespace {

// A Prometheus histogram: cumulative buckets, their sum and count.
struct typehistogram {
    // Borrowed, not copied: the array must outlive the histogram, and its bounds must rise. There
    // may be at most 16 of them, the size of counts.
    const double *bounds;
    size_t n;
    uint64_t counts[16] = {};
    double sum = 0;
    uint64_t count = 0;
    void add(double v) {
        // Adds to every bucket whose bound is not below v, so the counts are cumulative as stored.
        // A wait of 3 s raises the buckets 5, 10, 30, 60 and 300; one of 400 s raises none and
        // shows only in count.
        for (size_t k = 0; k < n; k++)
            if (v <= bounds[k]) counts[k]++;
        sum += v;
        count++;
    }
};

// Both sets of bounds are in seconds, the unit add is given.
const double relaybounds[] = {0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.002, 0.005, 0.01, 0.05};
const double waitbounds[] = {0.25, 0.5, 1, 2, 5, 10, 30, 60, 300};
typehistogram relay{relaybounds, sizeof relaybounds / sizeof relaybounds[0]};
typehistogram queuewait{waitbounds, sizeof waitbounds / sizeof waitbounds[0]};

// The attribute lets the compiler check the arguments against the format, as it does for printf.
void line(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string *out, const char *format, ...) {
    // A line holds at most 255 characters; vsnprintf cuts off the rest, so names and help texts
    // have to stay short.
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    *out += buffer;
    *out += '\n';
}

// A counter or a gauge (type) with its help and value.
void value(std::string *out, const char *type, const char *name, const char *help, uint64_t v) {
    line(out, "# HELP %s %s", name, help);
    line(out, "# TYPE %s %s", name, type);
    line(out, "%s %llu", name, (unsigned long long)v);
}

void counter(std::string *out, const char *name, const char *help, uint64_t v) {
    value(out, "counter", name, help, v);
}

void gauge(std::string *out, const char *name, const char *help, uint64_t v) {
    value(out, "gauge", name, help, v);
}

// The +Inf bucket is written from count, since it takes in the values above the last bound as
// well. It therefore equals the _count line, as the format requires.
void histogram(std::string *out, const char *name, const char *help, const typehistogram &h) {
    line(out, "# HELP %s %s", name, help);
    line(out, "# TYPE %s histogram", name);
    for (size_t k = 0; k < h.n; k++)
        line(out, "%s_bucket{le=\"%g\"} %llu", name, h.bounds[k], (unsigned long long)h.counts[k]);
    line(out, "%s_bucket{le=\"+Inf\"} %llu", name, (unsigned long long)h.count);
    line(out, "%s_sum %.6f", name, h.sum);
    line(out, "%s_count %llu", name, (unsigned long long)h.count);
}

} // namespace

void metrics_queuewait(double seconds) {
    queuewait.add(seconds);
}

// Converts to seconds: 300 µs becomes 0.0003 and is counted from the 0.0005 bucket upwards.
void metrics_relay(double us) {
    relay.add(us / 1e6);
}

// Gauges come from now because they can fall; the totals come from metrics and only grow while the
// server runs.
std::string metrics_text(const metricsnow &now) {
    std::string out;
    gauge(&out, "spellstack_connections", "Connections open (ENet and WebSocket).",
          now.connections);
    gauge(&out, "spellstack_lobby_players", "Players in the lobby (their key proved).",
          now.players);
    gauge(&out, "spellstack_matches", "Matches being played on this server.", now.matches);
    gauge(&out, "spellstack_queue_length",
          "Players waiting in the quick-match queue (all servers).", now.queue);
    counter(&out, "spellstack_connections_total", "Connections opened.", metrics.connections);
    counter(&out, "spellstack_connections_refused_total", "Connections turned away at once.",
            metrics.refused);
    counter(&out, "spellstack_disconnects_total", "Connections closed by the server with a reason.",
            metrics.kicked);
    counter(&out, "spellstack_logins_total", "Keys proved.", metrics.logins);
    counter(&out, "spellstack_messages_received_total", "Messages received.", metrics.received);
    counter(&out, "spellstack_messages_sent_total", "Messages sent.", metrics.sent);
    counter(&out, "spellstack_relayed_total", "Inputs messages relayed.", metrics.relayed);
    counter(&out, "spellstack_matches_total", "Matches begun.", metrics.made);
    counter(&out, "spellstack_matches_ended_total", "Matches ended.", metrics.ended);
    counter(&out, "spellstack_matches_void_total", "Matches ended void.", metrics.voided);
    counter(&out, "spellstack_desyncs_total", "Matches whose two sides' states differed.",
            metrics.desyncs);
    counter(&out, "spellstack_verifications_total", "Ranked matches verified by the server.",
            metrics.verified);
    counter(&out, "spellstack_verification_failures_total",
            "Ranked matches whose verification disagreed or failed.", metrics.verifyfailed);
    counter(&out, "spellstack_watches_total", "Spectators who began watching.", metrics.watches);
    counter(&out, "spellstack_http_requests_total", "HTTP requests answered.", metrics.http);
    histogram(&out, "spellstack_relay_latency_seconds",
              "From an inputs message's arrival to its going on to the other side.", relay);
    histogram(&out, "spellstack_queue_wait_seconds", "How long a paired player had waited.",
              queuewait);
    return out;
}
