// The one interface the server's storage speaks through, with two implementations: SQLite (one
// file in the state directory, WAL mode; the default) and PostgreSQL (libpq; several servers may
// share one). Statements are written once in the SQL both understand, with parameters $1, $2, ...
// (docs/online.md has the schema).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One value of a parameter or a result: null, an integer, a text or bytes.
struct typedbvalue {
    enum : uint8_t { null, integer, text, blob } kind = null;
    int64_t i = 0;
    std::string s; // text, or the bytes of a blob
};
using typedbrow = std::vector<typedbvalue>;

inline typedbvalue db_int(int64_t v) {
    typedbvalue x;
    x.kind = typedbvalue::integer;
    x.i = v;
    return x;
}
inline typedbvalue db_text(std::string v) {
    typedbvalue x;
    x.kind = typedbvalue::text;
    x.s = std::move(v);
    return x;
}
inline typedbvalue db_blob(const std::vector<uint8_t> &v) {
    typedbvalue x;
    x.kind = typedbvalue::blob;
    x.s.assign(v.begin(), v.end());
    return x;
}
inline typedbvalue db_null() {
    return typedbvalue{};
}

struct typedatabase {
    // Runs one statement with its parameters; its rows (when asked for) go to *rows, every column
    // as an integer, a text, a blob or null as the statement's columns are. False with *error
    // when it failed (a broken constraint says so in *error, and *conflict is set when given).
    bool (*run)(void *self, const char *sql, const std::vector<typedbvalue> &params,
                std::vector<typedbrow> *rows, std::string *error, bool *conflict);
    // Several statements without parameters (a migration).
    bool (*script)(void *self, const char *sql, std::string *error);
    void (*close)(void *self);
    bool postgres = false; // the dialect, where the two differ (the schema's key columns)
    void *self = nullptr;
};

// Opens the database: an address "" is SQLite in DIR/spellstack.db (made when missing), an address
// "postgresql://..." (or "postgres://...") is a PostgreSQL connection string. False with *error.
bool database_open(const std::string &address, const std::string &statedir, typedatabase *db,
                   std::string *error);

bool database_opensqlite(const std::string &path, typedatabase *db, std::string *error);
bool database_openpostgres(const std::string &conninfo, typedatabase *db, std::string *error);
