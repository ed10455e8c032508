// spellstack-server: the program. Its options (and the same names in a configuration file), the
// loop that carries ENet, HTTP and WebSocket, and a clean stop on SIGTERM or SIGINT.
#include <enet/enet.h>
#include <signal.h>

#include <utility> // before Boost.Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "server/core.h"
#include "server/verify.h"
#include "server/net.h"
#include "server/store.h"
#include "server/web.h"

namespace asio = boost::asio;

namespace {

const char usage[] =
    "Usage: spellstack-server --state DIR [options]\n"
    "The online service of Spellstack: lobby, quick match, rooms, spectators, ratings.\n"
    "\n"
    "  --state DIR           where the server keeps its files (the SQLite database) [required]\n"
    "  --port P              the UDP (games) and TCP (HTTP, WebSocket) port (default 5171; 0 any)\n"
    "  --listen ADDRESS      the address to listen on (default 0.0.0.0)\n"
    "  --address HOST:PORT   how clients reach this server, told to those sent here from\n"
    "                        another server of the same database (default 127.0.0.1:PORT)\n"
    "  --database URL        postgresql://... to share one PostgreSQL with other servers\n"
    "                        (default: SQLite in DIR/spellstack.db)\n"
    "  --data DIR            the game's data set (default: the installed one)\n"
    "  --web DIR             serve the files of DIR (the web build) over HTTP\n"
    "  --tls-cert FILE, --tls-key FILE\n"
    "                        answer TLS (https, wss) on the TCP port with this certificate\n"
    "  --per-address N       connections from one address (default 16)\n"
    "  --max-connections N   connections in all (default 2048)\n"
    "  --rate N              messages a second a connection may send (default 200)\n"
    "  --config FILE         options from FILE, one 'name = value' a line (the command line\n"
    "                        wins)\n"
    "  --help, --version\n";

// Ends the process, so callers need no return after it. Status 2 marks a mistake in the options
// and adds the hint about --help; callers pass 1 for failures of files, ports or startup.
[[noreturn]] void fail(const std::string &what, int status = 2) {
    fprintf(stderr, "spellstack-server: %s\n", what.c_str());
    if (status == 2) fprintf(stderr, "Try 'spellstack-server --help' for more information.\n");
    exit(status);
}

// Accepts digits only, because std::stoul would also take a sign or leading spaces. At most nine
// digits means the value always fits and stoul cannot throw. The range check then keeps the
// callers' narrowing casts lossless, as with 0..65535 for the port.
unsigned long number(const std::string &name, const std::string &v, unsigned long low,
                     unsigned long high) {
    if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
        fail("--" + name + " takes a number, not '" + v + "'");
    unsigned long n = std::stoul(v);
    if (n < low || n > high)
        fail("--" + name + " takes " + std::to_string(low) + ".." + std::to_string(high));
    return n;
}

// One option by its name (without the dashes).
void setoption(const std::string &name, const std::string &v) {
    // Writes straight into the shared configuration, so the last setting of a name wins. The rate
    // also sets the burst to twice its value: 200 gives 400.
    typeserverconfig &c = server_config;
    if (name == "state")
        c.state = v;
    else if (name == "port")
        c.port = (uint16_t)number(name, v, 0, 65535);
    else if (name == "listen")
        c.listen = v;
    else if (name == "address")
        c.address = v;
    else if (name == "database")
        c.database = v;
    else if (name == "data")
        c.data = v;
    else if (name == "web")
        c.web = v;
    else if (name == "tls-cert")
        c.cert = v;
    else if (name == "tls-key")
        c.key = v;
    else if (name == "per-address")
        c.peraddress = number(name, v, 1, 100000);
    else if (name == "max-connections")
        c.maxconnections = number(name, v, 1, 4000);
    else if (name == "rate")
        c.rate = (uint32_t)number(name, v, 1, 100000), c.burst = 2 * c.rate;
    else
        fail("unknown option --" + name);
}

// Applies the file's options except those in given, the names already set on the command line. A
// skipped option's value is not checked either.
void readconfig(const std::string &path, const std::map<std::string, std::string> &given) {
    std::ifstream in(path);
    if (!in) fail("cannot read the configuration file " + path, 1);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        n++;
        // A # starts a comment anywhere in the line, so no value can contain one.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        // Text of blanks alone becomes empty. The \r is trimmed so that files with Windows line
        // ends read the same.
        auto trim = [](std::string s) {
            size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
            return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
        };
        line = trim(line);
        if (line.empty()) continue;
        // The first = separates name from value, so a value may hold more of them: "x = a=b" gives
        // the name x and the value a=b.
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            fail(path + ":" + std::to_string(n) + ": not 'name = value'", 1);
        std::string name = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (name == "config") fail(path + ":" + std::to_string(n) + ": a file names no other", 1);
        if (given.count(name) == 0) setoption(name, value);
    }
}

} // namespace

int main(int argc, char **argv) {
    std::map<std::string, std::string> given;
    std::string config;
    for (int k = 1; k < argc; k++) {
        std::string a = argv[k];
        if (a == "--help") {
            fputs(usage, stdout);
            return 0;
        }
        if (a == "--version") {
            printf("spellstack-server %s\n", SPELLSTACK_VERSION);
            return 0;
        }
        if (a.rfind("--", 0) != 0) fail("unexpected argument '" + a + "'");
        // Both "--port=80" and "--port 80" give the name port and the value 80. In the second form
        // the next argument is taken as it is, even if it begins with dashes.
        std::string name = a.substr(2), value;
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        } else {
            if (k + 1 >= argc) fail("--" + name + " needs a value");
            value = argv[++k];
        }
        // Only remembered here and read after the loop, so the command line wins wherever --config
        // stands in it. If it is given twice, the last file is the one read.
        if (name == "config") {
            config = value;
            continue;
        }
        setoption(name, value);
        given[name] = value;
    }
    if (!config.empty()) readconfig(config, given);
    if (server_config.state.empty()) fail("--state DIR is needed");
    if (server_config.cert.empty() != server_config.key.empty())
        fail("--tls-cert and --tls-key go together");
    // The error code overloads keep the filesystem calls from throwing. The directory test below
    // decides, so a directory that already exists is fine.
    std::error_code e;
    std::filesystem::create_directories(server_config.state, e);
    if (!std::filesystem::is_directory(server_config.state, e))
        fail("cannot make the state directory " + server_config.state, 1);
    // Writing to a connection the other end has closed would otherwise kill the process; now the
    // write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);

    asio::io_context io(1);
    std::string error;
    // The UDP port first: with --port 0 the TCP port takes the number it was given.
    if (!net_start(io, &error)) fail(error, 1);
    // Has to follow net_start, which replaces port 0 with the port actually bound.
    if (server_config.address.empty())
        server_config.address = "127.0.0.1:" + std::to_string(server_config.port);
    if (!web_start(io, &error)) fail(error, 1);
    if (!core_start(&error)) fail(error, 1);
    // The game was started by core_start: from now on only the verifier's thread touches it.
    verify_start([&io] { asio::post(io, [] { core_verified(); }); });
    server_log(log_notice, "version %s listening on %s, UDP and TCP port %u", SPELLSTACK_VERSION,
               server_config.listen.c_str(), server_config.port);

    // The wait is armed again only after core_tick returns, so ticks do not overlap and a slow one
    // delays the next. The handlers hold references to tick and ticking, which therefore have to
    // live until io.run returns.
    asio::steady_timer tick(io);
    std::function<void()> ticking = [&]() {
        tick.expires_after(std::chrono::milliseconds(core_tickms));
        tick.async_wait([&](const boost::system::error_code &te) {
            if (te) return;
            core_tick();
            ticking();
        });
    };
    ticking();

    // Asio delivers the signal as an ordinary handler on the loop, so it may log and call the
    // core, which a raw signal handler may not. The wait is armed once, so a second signal does
    // not begin the stop again.
    asio::signal_set signals(io, SIGTERM, SIGINT);
    asio::steady_timer last(io);
    signals.async_wait([&](const boost::system::error_code &se, int sig) {
        if (se) return;
        server_log(log_notice, "%s: stopping", sig == SIGTERM ? "SIGTERM" : "SIGINT");
        // A cancelled wait reports an error to its handler, which then returns without arming
        // another tick.
        tick.cancel();
        verify_stop();
        core_stop("the server is stopping");
        web_stop();
        // A moment for the last messages to go out over TCP; ENet flushes its own at net_stop.
        last.expires_after(std::chrono::milliseconds(100));
        // The loop has to be stopped explicitly: the ENet timer in net.cpp arms itself again while
        // its host exists, so io.run would not run out of work.
        last.async_wait([&](const boost::system::error_code &) { io.stop(); });
    });
    io.run();
    // net_stop still hands waiting ENet events to the core, so the store is closed only after it.
    net_stop();
    store_close();
    server_log(log_notice, "stopped");
    return 0;
}
