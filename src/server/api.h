// The HTTP API: what a GET of a path answers (JSON through nlohmann-json, a replay file's
// bytes, the Prometheus text), and the web build's files when the server serves them.
#pragma once

#include <cstdint>
#include <string>

struct typeanswer {
    unsigned status = 200;
    std::string type = "application/json";
    std::string body;
};

// The files of the folder served (every regular file in it, listed once as the server starts:
// no path a client sends is ever looked up on disk); false with *error.
bool api_serve(const std::string &folder, std::string *error);
// The answer to a GET (or HEAD) of this target ("/api/leaderboard?limit=10").
typeanswer api_get(const std::string &target);
