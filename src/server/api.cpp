/*
 * Answers a GET by its path: api_get cuts the query off, tries the fixed routes in order, and
 * looks in the table of files last. The leaderboard and player pages are built as JSON from the
 * store, while replays and files go out as raw bytes. api_serve fills the table by walking the
 * folder once, so it has to run before a file can be found. Names and paths that lead nowhere
 * become a 404 with a JSON body.
 */
#include "server/api.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "server/core.h"
#include "server/metrics.h"
#include "server/rating.h"
#include "server/store.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Keys start with a slash and have forward slashes on any platform, so a request's path is
// compared with them as it stands, with no decoding.
std::map<std::string, fs::path> files; // "/index.html" -> its path

// The last extension alone decides, and its case counts: "a.js" is text/javascript, but "a.JS"
// falls through to the octet-stream default.
const char *typeof(const fs::path &p) {
    static const std::map<std::string, const char *> types = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript"},
        {".wasm", "application/wasm"},
        {".json", "application/json"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".webmanifest", "application/manifest+json"},
        {".data", "application/octet-stream"},
    };
    auto t = types.find(p.extension().string());
    return t == types.end() ? "application/octet-stream" : t->second;
}

// The JSON library escapes the text, so a reason may hold quotes. The type stays the JSON default
// of typeanswer.
typeanswer error(unsigned status, const std::string &why) {
    typeanswer a;
    a.status = status;
    a.body = json{{"error", why}}.dump();
    return a;
}

// The shown text carries twice rd after the sign: with an rd of 80 it ends in 160.
json standing(const typeplayerrecord &p) {
    typestanding s = rating_standing(p.rating, p.games);
    return json{{"name", p.name},
                {"rating", s.rating},
                {"rd", s.rd},
                {"shown", std::to_string(s.rating) + " ± " + std::to_string(2 * s.rd)},
                {"games", p.games},
                {"league", rating_leaguename(s.league)},
                {"provisional", s.provisional != 0}};
}

// A number of the query: ?name=N, within [low, high]; fallback when absent or not a number.
size_t queryvalue(const std::string &query, const std::string &name, size_t fallback, size_t low,
                  size_t high) {
    // The "=" belongs to the key, so "limits=5" is not taken for "limit".
    std::string key = name + "=";
    size_t at = 0;
    while (at < query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        // Compared only where a pair begins, so "xlimit=5" does not match either. The first pair
        // of the name decides; a later duplicate is not looked at.
        if (query.compare(at, key.size(), key) == 0) {
            std::string v = query.substr(at + key.size(), end - at - key.size());
            // Nine digits at most keep the value below 1000000000, so stoul cannot overflow and
            // throw. A sign or a blank counts as not a number.
            if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
                return fallback;
            size_t n = std::stoul(v);
            // For a limit within 1 to 200, "500" gives 200 and "0" gives 1.
            return n < low ? low : n > high ? high : n;
        }
        at = end + 1;
    }
    return fallback;
}

const char *outcomename(uint8_t o) {
    switch (o) {
    case outcome_played:
        return "played";
    case outcome_forfeit:
        return "forfeit";
    default:
        return "void";
    }
}

const char *kindname(uint8_t k) {
    return k == matchkind_ranked ? "ranked" : k == matchkind_room ? "room" : "challenge";
}

typeanswer leaderboard(const std::string &query) {
    size_t limit = queryvalue(query, "limit", 50, 1, 200);
    size_t offset = queryvalue(query, "offset", 0, 0, 1000000);
    json list = json::array();
    // Ranks are positions in the whole list: offset=50 starts at 51, and players of equal rating
    // still get different ranks.
    size_t rank = offset + 1;
    for (const typeplayerrecord &p : store_top(limit, offset)) {
        json e = standing(p);
        e["rank"] = rank++;
        list.push_back(e);
    }
    typeanswer a;
    a.body = json{{"players", list}}.dump();
    return a;
}

typeanswer playerpage(const std::string &name) {
    typeplayerrecord p;
    if (!online_validname(name) || !store_playerbyname(name, &p))
        return error(404, "no such player");
    json j = standing(p);
    std::map<int64_t, std::string> live = store_servers(core_wallms());
    // The server number in the record is not enough, as a server that stopped running may still
    // stand there; it must also be among those store_servers lists.
    j["online"] = p.server != 0 && live.count(p.server) != 0;
    json list = json::array();
    for (const typematchrow &m : store_matchesof(p.id, 20)) {
        int side = m.players[0] == p.id ? 0 : 1;
        typeplayerrecord other;
        store_playerbyid(m.players[side ^ 1], &other);
        // Result 1 is a win of the left side, 2 of the right, so side 1 has won with result 2.
        // With result 0 the page gives null instead of false.
        bool won = (m.result == 1 && side == 0) || (m.result == 2 && side == 1);
        list.push_back(json{{"id", m.id},
                            {"kind", kindname(m.kind)},
                            {"side", side == 0 ? "left" : "right"},
                            {"opponent", other.name},
                            {"outcome", outcomename(m.outcome)},
                            {"won", m.result == 0 ? json(nullptr) : json(won)},
                            {"frames", m.frames},
                            {"ended", m.ended},
                            {"rating_before", m.before[side]},
                            {"rating_after", m.after[side]}});
    }
    j["matches"] = list;
    typeanswer a;
    a.body = j.dump();
    return a;
}

typeanswer matchpage(const std::string &id) {
    // Twelve digits fit easily in 64 bits, so the stoll below cannot overflow or meet anything but
    // digits.
    if (id.empty() || id.size() > 12 || id.find_first_not_of("0123456789") != std::string::npos)
        return error(404, "no such match");
    std::vector<uint8_t> bytes;
    if (!store_replay(std::stoll(id), &bytes)) return error(404, "no replay of that match");
    typeanswer a;
    a.type = "application/octet-stream";
    a.body.assign(bytes.begin(), bytes.end());
    return a;
}

} // namespace

// The parameter hides the helper of the same name, so *error here is the caller's string. It is
// written only when the folder is not one.
bool api_serve(const std::string &folder, std::string *error) {
    std::error_code e;
    if (!fs::is_directory(folder, e)) {
        *error = "--web " + folder + " is not a folder";
        return false;
    }
    for (auto i = fs::recursive_directory_iterator(folder, e); !e && i != fs::end(i);
         i.increment(e)) {
        if (!i->is_regular_file(e)) continue;
        std::string rel = fs::relative(i->path(), folder, e).generic_string();
        // A file css/a.css below the folder is listed as "/css/a.css".
        if (!e) files["/" + rel] = i->path();
    }
    return true;
}

typeanswer api_get(const std::string &target) {
    metrics.http++;
    std::string path = target, query;
    size_t q = target.find('?');
    if (q != std::string::npos) {
        path = target.substr(0, q);
        query = target.substr(q + 1);
    }
    if (path == "/metrics") {
        typeanswer a;
        a.type = "text/plain; version=0.0.4";
        a.body = core_metrics();
        return a;
    }
    if (path == "/api/leaderboard") return leaderboard(query);
    // Both prefixes are 13 characters long, so "/api/players/Ann" leaves "Ann". rfind from
    // position 0 tests the start of the path alone.
    if (path.rfind("/api/players/", 0) == 0) return playerpage(path.substr(13));
    if (path.rfind("/api/matches/", 0) == 0) return matchpage(path.substr(13));
    // Has to come after the known routes and before the files: a served file under /api/ can then
    // not answer for a mistyped route.
    if (path.rfind("/api/", 0) == 0) return error(404, "no such API");
    std::string name = path == "/" ? "/index.html" : path;
    auto f = files.find(name);
    if (f != files.end()) {
        // The content is read anew for each request, so a file changed on disk is sent as it is
        // now, though the list of names is that of the start.
        std::ifstream in(f->second, std::ios::binary);
        std::ostringstream body;
        body << in.rdbuf();
        typeanswer a;
        a.type = typeof(f->second);
        a.body = body.str();
        return a;
    }
    // Reached only when the table has no /index.html.
    if (path == "/") {
        typeanswer a;
        a.type = "text/plain; charset=utf-8";
        a.body = "spellstack-server " SPELLSTACK_VERSION
                 ": games connect here; /api/leaderboard, /api/players/NAME, "
                 "/api/matches/ID, /metrics\n";
        return a;
    }
    return error(404, "not found");
}
