/*
 * Backs a typedatabase with an SQLite file, and chooses between this and PostgreSQL by the address
 * given. Statements are prepared at first use and kept by their text, so each later run only
 * resets, binds and steps them. Every run that got as far as stepping leaves its statement reset,
 * ready for the next call. The handle and the cached statements live in one heap object, passed
 * around as self and freed by closedb.
 */
#include <sqlite3.h>

#include <map>

#include "server/database.h"

namespace {

struct typesqlite {
    sqlite3 *db = nullptr;
    std::map<std::string, sqlite3_stmt *> statements; // prepared once, by their text
};

bool run(void *self, const char *sql, const std::vector<typedbvalue> &params,
         std::vector<typedbrow> *rows, std::string *error, bool *conflict) {
    typesqlite *s = (typesqlite *)self;
    if (conflict != nullptr) *conflict = false;
    sqlite3_stmt *st;
    auto found = s->statements.find(sql);
    if (found != s->statements.end()) {
        st = found->second;
    } else {
        if (sqlite3_prepare_v2(s->db, sql, -1, &st, nullptr) != SQLITE_OK) {
            *error = sqlite3_errmsg(s->db);
            return false;
        }
        // Only a statement that prepared is cached; one that failed is prepared afresh next time.
        s->statements[sql] = st;
    }
    // SQLite refuses to bind to a statement in mid-run, so the reset comes first. Bindings outlive
    // a reset, hence the clearing: a parameter not passed this time is NULL rather than the last
    // call's value.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    for (size_t k = 0; k < params.size(); k++) {
        // SQLite treats $1 as a name, not a position, so the index is looked up. This lets the
        // same $1, $2 text serve PostgreSQL, where they are positions; params[0] is $1.
        std::string name = "$" + std::to_string(k + 1);
        int at = sqlite3_bind_parameter_index(st, name.c_str());
        if (at == 0) continue; // a parameter the statement does not use
        const typedbvalue &v = params[k];
        switch (v.kind) {
        case typedbvalue::null:
            sqlite3_bind_null(st, at);
            break;
        case typedbvalue::integer:
            sqlite3_bind_int64(st, at, v.i);
            break;
        case typedbvalue::text:
            // SQLITE_TRANSIENT makes SQLite take its own copy, so nothing in the cached statement
            // points into params after the call returns.
            sqlite3_bind_text(st, at, v.s.data(), (int)v.s.size(), SQLITE_TRANSIENT);
            break;
        case typedbvalue::blob:
            sqlite3_bind_blob(st, at, v.s.data(), (int)v.s.size(), SQLITE_TRANSIENT);
            break;
        }
    }
    if (rows != nullptr) rows->clear();
    for (;;) {
        int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) {
            *error = sqlite3_errmsg(s->db);
            // The low byte of an extended result code is the primary one: 2067 (a unique
            // violation) & 0xff is 19, SQLITE_CONSTRAINT.
            if (conflict != nullptr) *conflict = (rc & 0xff) == SQLITE_CONSTRAINT;
            // The message was read first, since a reset may replace it.
            sqlite3_reset(st);
            return false;
        }
        // Unwanted rows are still stepped through, so that the statement runs to its end.
        if (rows == nullptr) continue;
        typedbrow row;
        int n = sqlite3_column_count(st);
        for (int c = 0; c < n; c++) {
            typedbvalue v;
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                v = db_int(sqlite3_column_int64(st, c));
                break;
            case SQLITE_FLOAT:
                // A fraction is cut off: 2.9 is read as 2.
                v = db_int((int64_t)sqlite3_column_double(st, c));
                break;
            case SQLITE_TEXT:
                v = db_text(std::string((const char *)sqlite3_column_text(st, c),
                                        (size_t)sqlite3_column_bytes(st, c)));
                break;
            case SQLITE_BLOB: {
                v.kind = typedbvalue::blob;
                const char *b = (const char *)sqlite3_column_blob(st, c);
                v.s.assign(b, b + sqlite3_column_bytes(st, c));
                break;
            }
            default:
                break;
            }
            row.push_back(std::move(v));
        }
        rows->push_back(std::move(row));
    }
    // A statement left unreset could keep its read transaction open and hold up checkpoints of the
    // WAL.
    sqlite3_reset(st);
    return true;
}

bool script(void *self, const char *sql, std::string *error) {
    typesqlite *s = (typesqlite *)self;
    char *message = nullptr;
    // Runs the statements in turn and stops at the first that fails; those before it stand, unless
    // the script opened a transaction itself.
    if (sqlite3_exec(s->db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = message != nullptr ? message : "the statement failed";
        sqlite3_free(message);
        return false;
    }
    return true;
}

void closedb(void *self) {
    typesqlite *s = (typesqlite *)self;
    // The statements must go first: sqlite3_close refuses to close a connection that still has
    // any.
    for (auto &st : s->statements) sqlite3_finalize(st.second);
    sqlite3_close(s->db);
    delete s;
}

} // namespace

bool database_opensqlite(const std::string &path, typedatabase *db, std::string *error) {
    typesqlite *s = new typesqlite;
    if (sqlite3_open_v2(path.c_str(), &s->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        *error = "cannot open " + path + ": " + sqlite3_errmsg(s->db);
        // A failed open normally still yields a handle, which carries the message and has to be
        // closed.
        sqlite3_close(s->db);
        delete s;
        return false;
    }
    // Waits up to 5 seconds for another connection's lock before failing as busy. Set ahead of the
    // script, whose change of journal mode may need that lock too.
    sqlite3_busy_timeout(s->db, 5000);
    db->run = run;
    db->script = script;
    db->close = closedb;
    db->postgres = false;
    db->self = s;
    // WAL: readers never wait for the writer, and a commit is one append; NORMAL is durable at
    // every checkpoint and never corrupt, which a game server can afford.
    if (!script(s, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;",
                error)) {
        *error = path + ": " + *error;
        // Frees what db->self already points to, so *db may be used only after a return of true.
        closedb(s);
        return false;
    }
    return true;
}

bool database_open(const std::string &address, const std::string &statedir, typedatabase *db,
                   std::string *error) {
    // rfind with position 0 can match only at the start, making it a prefix test.
    if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0)
        return database_openpostgres(address, db, error);
    if (!address.empty()) {
        *error = "--database takes a postgresql:// address (without it: SQLite in the state "
                 "directory)";
        return false;
    }
    return database_opensqlite(statedir + "/spellstack.db", db, error);
}
