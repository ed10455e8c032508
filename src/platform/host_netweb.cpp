// The network in the web page: the connection to spellstack-server over the browser's WebSocket
// (emscripten's websocket.h), ws:// or wss:// as the page itself came (an https page may open
// only wss://), path /online. Each binary message is one message of the protocol, the same bytes
// the installed game sends over ENet; a WebSocket is reliable and ordered, so the quick messages
// simply arrive. The server sends neither the ENet link's welcome nor its probes here: the
// connection is there when the socket opens, and it is lost when the socket closes (TCP sees to
// the silence). A page cannot open UDP ports, so direct network play (host_netlisten,
// host_netconnect) says it needs the installed game.
//
// The socket's callbacks run between the program's turns (while it waits for the browser through
// Asyncify) and only queue what came; a poll that has nothing waits for the browser, woken as
// soon as something comes, so a wait for the server never freezes the page.
#include <emscripten.h>
#include <emscripten/websocket.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/host_internal.h"
#include "platform/host_net.h"

// clang-format off
EM_ASYNC_JS(void, netweb_wait, (int ms), {
    await new Promise(function(resolve) {
        var timer = setTimeout(function() {
            Module.spellstackNetwake = null;
            resolve();
        }, ms);
        Module.spellstackNetwake = function() {
            clearTimeout(timer);
            Module.spellstackNetwake = null;
            resolve();
        };
    });
});
EM_JS(void, netweb_wake, (void), {
    if (Module.spellstackNetwake) Module.spellstackNetwake();
});
EM_JS(int, netweb_secure, (void), { return location.protocol === "https:" ? 1 : 0; });
EM_JS(int, netweb_asked, (char *out, int size), {
    var s = new URLSearchParams(location.search).get("server") || "";
    if (lengthBytesUTF8(s) >= size) return 0;
    stringToUTF8(s, out, size);
    return 1;
});
EM_JS(int, netweb_home, (char *out, int size), {
    if (location.protocol !== "http:" && location.protocol !== "https:") return 0;
    var port = location.port || (location.protocol === "https:" ? "443" : "80");
    var s = location.hostname + ":" + port;
    if (lengthBytesUTF8(s) >= size) return 0;
    stringToUTF8(s, out, size);
    return 1;
});
// clang-format on

namespace {

const char unavailable[] = "a direct network game needs the installed game: a web page cannot "
                           "open UDP ports (Online plays through a server here)";
constexpr double connectms = 10000; // as the ENet link's wait for a host

struct {
    EMSCRIPTEN_WEBSOCKET_T socket = 0; // 0: none
    uintptr_t generation = 0;          // of the socket: the callbacks of an older one are old news
    bool open = false;                 // the socket opened (it may have closed since)
    bool toldopen = false;             // hostnet_connected was returned for it
    bool gone = false;                 // it closed: hostnet_closed is owed after what came
    double started = 0, heard = 0;     // when it was asked for, when last heard
    std::deque<std::vector<uint8_t>> inbox;
} conn;
hostnetend why = hostnetend_open;
uint64_t sentbytes = 0, receivedbytes = 0;

bool current(void *userdata) {
    return conn.socket != 0 && (uintptr_t)userdata == conn.generation;
}

EM_BOOL opened(int, const EmscriptenWebSocketOpenEvent *, void *userdata) {
    if (!current(userdata)) return EM_TRUE;
    conn.open = true;
    conn.heard = emscripten_get_now();
    netweb_wake();
    return EM_TRUE;
}

EM_BOOL received(int, const EmscriptenWebSocketMessageEvent *e, void *userdata) {
    if (!current(userdata) || !conn.open || conn.gone) return EM_TRUE;
    conn.heard = emscripten_get_now();
    // The protocol's messages are binary; a text message is no message of it and is passed
    // over, as the ENet link passes over a datagram it cannot read.
    if (e->isText || e->numBytes == 0) return EM_TRUE;
    receivedbytes += e->numBytes;
    conn.inbox.emplace_back(e->data, e->data + e->numBytes);
    netweb_wake();
    return EM_TRUE;
}

EM_BOOL closed(int, const EmscriptenWebSocketCloseEvent *e, void *userdata) {
    if (!current(userdata) || conn.gone) return EM_TRUE;
    // Never opened: nothing answered there. A clean close is the server's own; any other end
    // (the network, the server's program gone) is a lost connection.
    why = !conn.open ? hostnetend_noanswer : e->wasClean ? hostnetend_left : hostnetend_lost;
    conn.gone = true;
    netweb_wake();
    return EM_TRUE;
}

// The socket let go of: its callbacks are gone, and the browser closes it after what was sent.
void drop(bool closing) {
    if (conn.socket == 0) return;
    if (closing) emscripten_websocket_close(conn.socket, 1000, "");
    emscripten_websocket_delete(conn.socket);
    conn.socket = 0;
}

// The event owed, if any.
hostnetevent look(std::vector<uint8_t> *message) {
    if (conn.open && !conn.toldopen) {
        conn.toldopen = true;
        return hostnet_connected;
    }
    if (!conn.inbox.empty() && conn.toldopen) {
        *message = std::move(conn.inbox.front());
        conn.inbox.pop_front();
        return hostnet_message;
    }
    if (conn.gone) {
        drop(false);
        conn.gone = conn.open = false;
        return hostnet_closed;
    }
    if (conn.socket != 0 && !conn.open && emscripten_get_now() - conn.started >= connectms) {
        drop(true);
        why = hostnetend_noanswer;
        return hostnet_closed;
    }
    return conn.socket == 0 ? hostnet_closed : hostnet_none;
}

} // namespace

bool host_netlisten(uint16_t, std::string *error) {
    *error = unavailable;
    return false;
}

bool host_netconnect(const std::string &, std::string *error) {
    *error = unavailable;
    return false;
}

bool host_netconnectserver(const std::string &text, std::string *error) {
    host_netclose();
    why = hostnetend_open;
    std::string name;
    unsigned long port = 0;
    if (!hostnet_splitaddress(text, &name, &port, error)) return false;
    for (char c : name) {
        // A host name or an address (an IPv6 one in brackets): nothing that would change the URL.
        if (!isalnum((unsigned char)c) && c != '.' && c != '-' && c != ':' && c != '[' &&
            c != ']') {
            *error = "\"" + name + "\" is no machine's name";
            return false;
        }
    }
    if (!emscripten_websocket_is_supported()) {
        *error = "this browser has no WebSocket";
        return false;
    }
    const std::string url = std::string(netweb_secure() ? "wss://" : "ws://") + text + "/online";
    EmscriptenWebSocketCreateAttributes a;
    emscripten_websocket_init_create_attributes(&a);
    a.url = url.c_str();
    a.protocols = nullptr;
    a.createOnMainThread = EM_TRUE;
    const EMSCRIPTEN_WEBSOCKET_T s = emscripten_websocket_new(&a);
    if (s <= 0) {
        *error = "the browser would not open a WebSocket to " + url;
        return false;
    }
    conn = {};
    conn.socket = s;
    conn.generation = (uintptr_t)s;
    conn.started = emscripten_get_now();
    sentbytes = receivedbytes = 0;
    void *self = (void *)conn.generation;
    emscripten_websocket_set_onopen_callback(s, self, opened);
    emscripten_websocket_set_onmessage_callback(s, self, received);
    emscripten_websocket_set_onclose_callback(s, self, closed);
    return true;
}

uint16_t host_netport(void) {
    return 0;
}

hostnetevent host_netpoll(unsigned waitms, std::vector<uint8_t> *message) {
    host_stopifasked();
    const double start = emscripten_get_now();
    for (;;) {
        const hostnetevent e = look(message);
        if (e != hostnet_none) return e;
        const double spent = emscripten_get_now() - start;
        if (spent >= waitms) return hostnet_none;
        netweb_wait((int)(waitms - spent + 0.999));
    }
}

bool host_netsend(const uint8_t *data, size_t size, bool) {
    if (conn.socket == 0 || !conn.open || conn.gone || size == 0) return false;
    if (emscripten_websocket_send_binary(conn.socket, (void *)data, (uint32_t)size) !=
        EMSCRIPTEN_RESULT_SUCCESS)
        return false;
    sentbytes += size;
    return true;
}

void host_netclose(void) {
    drop(true);
    conn = {};
}

hostnetend host_netclosedwhy(void) {
    return why;
}

uint32_t host_netsilentms(void) {
    return conn.open && !conn.gone ? (uint32_t)(emscripten_get_now() - conn.heard) : 0;
}

std::vector<std::string> host_netaddresses(void) {
    return {};
}

uint32_t host_netroundtrip(void) {
    return 0; // no probes go over WebSocket
}

uint64_t host_netsentbytes(void) {
    return sentbytes;
}

uint64_t host_netreceivedbytes(void) {
    return receivedbytes;
}

std::string host_netserverasked(void) {
    char text[256];
    return netweb_asked(text, sizeof text) ? std::string(text) : std::string();
}

std::string host_netserverhome(void) {
    char text[256];
    return netweb_home(text, sizeof text) ? std::string(text) : std::string();
}
