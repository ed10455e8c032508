/*
 * Serves HTTP and WebSocket on one TCP port, plain or under TLS, through callbacks on the Asio
 * loop. A detector tells TLS from plain by the first bytes, an HTTP session then answers requests
 * one after another, and an upgrade at /online hands the stream to a WebSocket session that trades
 * messages with the core. The address slot moves along with the stream, so a connection is counted
 * once. Handlers hold a shared pointer to their owner, which keeps it alive while work is pending.
 * The shared state has no lock: calls and handlers must run on one thread.
 */
#include "server/web.h"

#include <utility> // before Boost.Asio, whose awaitable.hpp needs std::exchange

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detect_ssl.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "game/onlinemsg.h"
#include "server/api.h"
#include "server/core.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using errorcode = boost::system::error_code;
using plainstream = beast::tcp_stream;
using tlsstream = beast::ssl_stream<beast::tcp_stream>;

namespace {

constexpr auto idle = std::chrono::seconds(10); // an HTTP connection silent this long is closed
// A request whose header is longer than this fails the read, and the connection is closed without
// an answer.
constexpr size_t headerlimit = 8192;

// Stays null when no certificate is configured; the detector then drops TLS clients.
std::unique_ptr<asio::ssl::context> tls;
std::unique_ptr<tcp::acceptor> acceptor;
std::map<std::string, size_t> fromaddress; // TCP connections open per address
bool stopped = false;

// Counts a TCP connection against its address for as long as it lives.
struct typeslot {
    std::string address;
    explicit typeslot(std::string a) : address(std::move(a)) { fromaddress[address]++; }
    ~typeslot() {
        auto f = fromaddress.find(address);
        // Erased at zero, so the map holds only addresses with a connection open.
        if (f != fromaddress.end() && --f->second == 0) fromaddress.erase(f);
    }
    // A copy would be counted down twice but up once; owners pass the slot on by unique_ptr
    // instead.
    typeslot(const typeslot &) = delete;
    typeslot &operator=(const typeslot &) = delete;
};

// A WebSocket connection as the core sees it.
struct wsbase {
    virtual ~wsbase() = default;
    virtual void send(const uint8_t *data, size_t size) = 0;
    virtual void close() = 0;
    virtual size_t waiting() const = 0;
};

void wssend(void *link, const uint8_t *data, size_t size, bool) {
    ((wsbase *)link)->send(data, size);
}
void wsclose(void *link) {
    ((wsbase *)link)->close();
}
size_t wswaiting(void *link) {
    return ((wsbase *)link)->waiting();
}

std::set<wsbase *> sockets; // the open WebSocket connections (closed at the stop)

template <class Stream> struct wssession : wsbase, std::enable_shared_from_this<wssession<Stream>> {
    websocket::stream<Stream> ws;
    std::unique_ptr<typeslot> slot;
    beast::flat_buffer buffer;
    // Messages not yet fully written, the one being written in front. A deque keeps that front in
    // place while send() appends behind it.
    std::deque<std::vector<uint8_t>> out;
    // The sum of the sizes in out, the message being written included; the core reads it through
    // waiting().
    size_t outbytes = 0;
    // writing allows one write at a time, as the stream requires. closing turns new messages away
    // while those queued still go out.
    bool writing = false, closing = false;
    uint64_t id = 0;
    // A reference to itself, because the core holds only a raw pointer. ended() or shut() must
    // reset it, or the session is never freed.
    std::shared_ptr<wssession> keep; // held while the core knows it

    wssession(Stream &&s, std::unique_ptr<typeslot> sl) : ws(std::move(s)), slot(std::move(sl)) {}

    void accept(http::request<http::empty_body> request) {
        // The HTTP session's deadline still runs on this stream and would cut the game off; the
        // WebSocket timeouts set next take its place.
        beast::get_lowest_layer(ws).expires_never();
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A longer message fails the read, which ends the session.
        ws.read_message_max(online_maxclient);
        ws.binary(true);
        auto self = this->shared_from_this();
        ws.async_accept(request, [self](errorcode e) {
            if (e || stopped) return;
            // Set before core_open, which is given the raw pointer, so that the session outlives
            // this handler.
            self->keep = self;
            sockets.insert(self.get());
            self->id = core_open(conn_websocket, self->slot->address, self.get());
            // No read is started here, so ended() will not run for this session; shut() does its
            // clean-up when it finds id 0.
            if (self->id == 0) return; // refused: closed once the refusal is written
            self->read();
        });
    }

    // Reads one message, hands it to the core and starts again, so one read is pending at a time.
    // An error, the peer's closing included, leads to ended().
    void read() {
        auto self = this->shared_from_this();
        ws.async_read(buffer, [self](errorcode e, size_t) {
            if (e) {
                self->ended();
                return;
            }
            if (!self->ws.got_binary()) {
                core_refuse(self->id, "a text message (the protocol's are binary)");
                self->buffer.consume(self->buffer.size());
                // No further read is started. A write under way holds its own reference and can
                // still finish.
                self->ended();
                return;
            }
            auto data = self->buffer.data();
            core_receive(self->id, (const uint8_t *)data.data(), data.size());
            self->buffer.consume(self->buffer.size());
            if (self->id != 0) self->read();
        });
    }

    // The calling handler holds a reference too, so dropping keep cannot destroy the object in the
    // middle of this call. The core is told while the session still exists, and id becomes 0 so
    // that it is told once.
    void ended() {
        sockets.erase(this);
        if (id != 0) core_gone(id);
        id = 0;
        keep.reset();
    }

    // Copies the bytes, so the caller's buffer is free on return. If a write is under way the
    // message only queues, and that write's handler goes on to it.
    void send(const uint8_t *data, size_t size) override {
        if (closing) return;
        out.emplace_back(data, data + size);
        outbytes += size;
        if (!writing) writenext();
    }

    // Needs a message in out and no write under way. With messages of 10, 20 and 30 bytes queued,
    // outbytes goes 60, 50, 20, 0 as each completes and starts the next.
    void writenext() {
        writing = true;
        auto self = this->shared_from_this();
        ws.async_write(asio::buffer(out.front()), [self](errorcode e, size_t) {
            self->outbytes -= self->out.front().size();
            self->out.pop_front();
            if (e) {
                self->writing = false;
                return;
            }
            if (!self->out.empty()) {
                self->writenext();
                return;
            }
            self->writing = false;
            // close() came during a write and left the closing to the last one.
            if (self->closing) self->shut();
        });
    }

    // Messages queued before the call are still sent: with a write under way, its chain of
    // handlers calls shut() when the queue is empty.
    void close() override {
        if (closing) return;
        closing = true;
        if (!writing) shut();
    }

    // Must not run beside a write. For a session the core accepted, the pending read fails once
    // the connection closes, and ended() cleans up from there.
    void shut() {
        auto self = this->shared_from_this();
        ws.async_close(websocket::close_code::normal, [self](errorcode) {
            if (self->id == 0) { // refused at once: the core never saw it open
                sockets.erase(self.get());
                self->keep.reset();
            }
        });
    }

    size_t waiting() const override { return outbytes; }
};

void closestream(plainstream &s) {
    errorcode ignored;
    s.socket().shutdown(tcp::socket::shutdown_both, ignored);
}
// Works on the TCP socket beneath the TLS layer; the overload lets httpsession call closestream
// for either kind of stream.
void closestream(tlsstream &s) {
    errorcode ignored;
    beast::get_lowest_layer(s).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

template <class Stream> struct httpsession : std::enable_shared_from_this<httpsession<Stream>> {
    Stream stream;
    std::unique_ptr<typeslot> slot;
    // Kept from request to request: it may start with bytes the detector read, or hold the
    // beginning of the next request.
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> parser;

    httpsession(Stream &&s, std::unique_ptr<typeslot> sl, beast::flat_buffer &&b)
        : stream(std::move(s)), slot(std::move(sl)), buffer(std::move(b)) {}

    void read() {
        // A parser serves a single message, so each request gets a new one.
        parser.emplace();
        parser->header_limit(headerlimit);
        parser->body_limit(1024);
        // Set once per round: the ten seconds cover waiting for the request, reading it and
        // writing its answer.
        beast::get_lowest_layer(stream).expires_after(idle);
        auto self = this->shared_from_this();
        http::async_read(stream, buffer, *parser, [self](errorcode e, size_t) {
            if (e) {
                closestream(self->stream);
                return;
            }
            self->answer(self->parser->release());
        });
    }

    void answer(http::request<http::empty_body> request) {
        if (websocket::is_upgrade(request)) {
            // The target is compared whole, so "/online?x=1" gets the 404 too.
            if (request.target() != "/online") {
                reply(request, 404, "text/plain", "the game's WebSocket is at /online\n");
                return;
            }
            // Stream and slot are moved out, so this session must start nothing more; it goes away
            // when the handler returns.
            auto ws = std::make_shared<wssession<Stream>>(std::move(stream), std::move(slot));
            ws->accept(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head) {
            reply(request, 405, "text/plain", "only GET and HEAD\n");
            return;
        }
        typeanswer a = api_get(std::string(request.target()));
        reply(request, a.status, a.type, std::move(a.body));
    }

    // The request is read only before the write starts, so it may be a local of the caller. The
    // response is shared with the handler because the write refers to it until it completes.
    void reply(const http::request<http::empty_body> &request, unsigned status,
               const std::string &type, std::string body) {
        auto response = std::make_shared<http::response<http::string_body>>((http::status)status,
                                                                            request.version());
        response->set(http::field::server, "spellstack-server/" SPELLSTACK_VERSION);
        response->set(http::field::content_type, type);
        response->set(http::field::cache_control, "no-cache");
        response->keep_alive(request.keep_alive());
        if (request.method() == http::verb::head) {
            // HEAD gets the length GET would have, without the body: a 27-byte answer says
            // Content-Length 27 and sends no body bytes.
            response->content_length(body.size());
        } else {
            response->body() = std::move(body);
            response->prepare_payload();
        }
        auto self = this->shared_from_this();
        http::async_write(stream, *response, [self, response](errorcode e, size_t) {
            // need_eof is true when the connection is not to be kept alive, so the end of the
            // stream ends the exchange.
            if (e || response->need_eof()) {
                closestream(self->stream);
                return;
            }
            self->read();
        });
    }
};

// A new TCP connection: TLS or not, told by its first bytes.
struct detector : std::enable_shared_from_this<detector> {
    plainstream stream;
    std::unique_ptr<typeslot> slot;
    // Detection takes bytes off the socket that belong to the request or the TLS handshake, so
    // they must be handed on.
    beast::flat_buffer buffer;

    detector(tcp::socket &&s, std::unique_ptr<typeslot> sl)
        : stream(std::move(s)), slot(std::move(sl)) {}

    void run() {
        stream.expires_after(idle);
        auto self = shared_from_this();
        beast::async_detect_ssl(stream, buffer, [self](errorcode e, bool secure) {
            // Returning drops the last reference, which closes the socket and frees the slot.
            if (e) return;
            if (!secure) {
                std::make_shared<httpsession<plainstream>>(
                    std::move(self->stream), std::move(self->slot), std::move(self->buffer))
                    ->read();
                return;
            }
            if (tls == nullptr) return; // no certificate: a TLS client finds nothing here
            auto secured = std::make_shared<tlsstream>(std::move(self->stream), *tls);
            secured->next_layer().expires_after(idle);
            secured->async_handshake(asio::ssl::stream_base::server, self->buffer.data(),
                                     [self, secured](errorcode he, size_t used) {
                                         if (he) return;
                                         // The handshake was fed the buffered bytes and used says
                                         // how many it took; they must go before the HTTP parser
                                         // sees the buffer.
                                         self->buffer.consume(used);
                                         std::make_shared<httpsession<tlsstream>>(
                                             std::move(*secured), std::move(self->slot),
                                             std::move(self->buffer))
                                             ->read();
                                     });
        });
    }
};

// Keeps one accept pending: the handler starts the next, after a failed accept as well.
void acceptnext() {
    acceptor->async_accept([](errorcode e, tcp::socket socket) {
        // Closing the acceptor completes the pending accept with an error; without this check the
        // handler would accept again on a closed acceptor.
        if (stopped) return;
        if (!e) {
            errorcode ignored;
            std::string address = socket.remote_endpoint(ignored).address().to_string();
            auto f = fromaddress.find(address);
            // With peraddress 3, three live slots let no fourth connection in until one of them is
            // released.
            if (f != fromaddress.end() && f->second >= server_config.peraddress) {
                socket.close(ignored); // too many from there: nothing is read
            } else {
                // Small messages go out at once instead of waiting to be joined with later ones.
                socket.set_option(tcp::no_delay(true), ignored);
                std::make_shared<detector>(std::move(socket), std::make_unique<typeslot>(address))
                    ->run();
            }
        }
        acceptnext();
    });
}

} // namespace

bool web_start(asio::io_context &io, std::string *error) {
    // Registered before the first accept, since a WebSocket session opens itself with the core
    // under this kind.
    core_links[conn_websocket] = {wssend, wsclose, wswaiting};
    if (!server_config.cert.empty()) {
        tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                         asio::ssl::context::no_tlsv1_1);
        errorcode e;
        tls->use_certificate_chain_file(server_config.cert, e);
        // Tried only when the certificate loaded, so e keeps the first failure.
        if (!e) tls->use_private_key_file(server_config.key, asio::ssl::context::pem, e);
        if (e) {
            *error = "TLS: cannot use " + server_config.cert + " and " + server_config.key + ": " +
                     e.message();
            return false;
        }
    }
    if (!server_config.web.empty() && !api_serve(server_config.web, error)) return false;
    errorcode e;
    tcp::endpoint at(asio::ip::make_address(server_config.listen, e), server_config.port);
    // A bad address leaves only a default endpoint in at, so e is checked before it is used.
    if (e) {
        *error = "cannot listen on " + server_config.listen;
        return false;
    }
    acceptor = std::make_unique<tcp::acceptor>(io);
    acceptor->open(at.protocol(), e);
    // Each step runs only if those before it succeeded, so the message reports the first error.
    // Reusing the address lets a restarted server bind while old connections linger.
    if (!e) acceptor->set_option(tcp::acceptor::reuse_address(true), e);
    if (!e) acceptor->bind(at, e);
    if (!e) acceptor->listen(asio::socket_base::max_listen_connections, e);
    if (e) {
        *error = "cannot bind TCP port " + std::to_string(server_config.port) + ": " + e.message();
        return false;
    }
    acceptnext();
    return true;
}

void web_stop(void) {
    stopped = true;
    // Null when web_start did not get as far as making the acceptor.
    if (acceptor != nullptr) {
        errorcode ignored;
        acceptor->close(ignored);
    }
}
