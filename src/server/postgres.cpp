/*
 * Backs a typedatabase with one libpq connection. The opener connects and fills in the function
 * pointers, with the PGconn as self, and each later call casts self back to it. A statement
 * travels with its parameters apart from its SQL, and its answer comes back as text, which is
 * turned into typedbvalue by column type. Failures return false with libpq's message, its trailing
 * newlines cut off. The connection belongs to the typedatabase until close is called.
 */
#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>

#include "server/database.h"

namespace {

// PostgreSQL's fixed numbers for its built-in types, as PQftype reports them; a column of a type
// not listed here is read as text.
constexpr Oid byteaoid = 17, int8oid = 20, int4oid = 23, int2oid = 21, booloid = 16;

bool run(void *self, const char *sql, const std::vector<typedbvalue> &params,
         std::vector<typedbrow> *rows, std::string *error, bool *conflict) {
    PGconn *c = (PGconn *)self;
    if (conflict != nullptr) *conflict = false;
    // Sized up front because values will point into these strings: growing the vector later could
    // move them and leave the pointers dangling before PQexecParams reads them.
    std::vector<std::string> texts(params.size());
    std::vector<const char *> values(params.size());
    std::vector<int> lengths(params.size()), formats(params.size());
    for (size_t k = 0; k < params.size(); k++) {
        const typedbvalue &v = params[k];
        switch (v.kind) {
        case typedbvalue::null:
            // A null pointer is libpq's way to pass SQL NULL.
            values[k] = nullptr;
            break;
        case typedbvalue::integer:
            texts[k] = std::to_string(v.i);
            values[k] = texts[k].c_str();
            break;
        case typedbvalue::text:
            values[k] = v.s.c_str();
            break;
        case typedbvalue::blob:
            values[k] = v.s.data();
            lengths[k] = (int)v.s.size();
            formats[k] = 1; // binary: the bytes as they are
            break;
        }
    }
    // No parameter types are given, so the server infers them from the statement. The last 0 asks
    // for results as text, which the conversions below rely on.
    PGresult *r = PQexecParams(c, sql, (int)params.size(), nullptr, values.data(), lengths.data(),
                               formats.data(), 0);
    ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        *error = PQresultErrorMessage(r);
        while (!error->empty() && error->back() == '\n') error->pop_back();
        // SQLSTATE class 23 is a broken integrity constraint: 23505 (unique violation) sets
        // *conflict, 42601 (syntax error) does not. The field is null when the failure did not
        // come from the server, such as a lost connection.
        const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        if (conflict != nullptr) *conflict = state != nullptr && strncmp(state, "23", 2) == 0;
        PQclear(r);
        // The failed statement is not run again. A reset starts a new session, so a transaction
        // open on the old one is gone.
        if (PQstatus(c) != CONNECTION_OK) {
            PQreset(c); // the next statement finds the server again, if it is back
        }
        return false;
    }
    if (rows != nullptr) {
        rows->clear();
        int n = PQntuples(r), m = PQnfields(r);
        for (int i = 0; i < n; i++) {
            typedbrow row;
            for (int j = 0; j < m; j++) {
                typedbvalue v;
                if (!PQgetisnull(r, i, j)) {
                    const char *text = PQgetvalue(r, i, j);
                    Oid type = PQftype(r, j);
                    if (type == int8oid || type == int4oid || type == int2oid) {
                        v = db_int(strtoll(text, nullptr, 10));
                    } else if (type == booloid) {
                        v = db_int(text[0] == 't' ? 1 : 0);
                    } else if (type == byteaoid) {
                        size_t size = 0;
                        // Escaped text such as \x6869 becomes the two bytes "hi", in a buffer
                        // libpq allocates and PQfreemem must release.
                        unsigned char *b = PQunescapeBytea((const unsigned char *)text, &size);
                        v.kind = typedbvalue::blob;
                        if (b != nullptr) v.s.assign((const char *)b, size);
                        PQfreemem(b);
                    } else {
                        v = db_text(std::string(text, (size_t)PQgetlength(r, i, j)));
                    }
                }
                row.push_back(std::move(v));
            }
            rows->push_back(std::move(row));
        }
    }
    PQclear(r);
    return true;
}

bool script(void *self, const char *sql, std::string *error) {
    PGconn *c = (PGconn *)self;
    // PQexec, unlike PQexecParams, takes several statements separated by semicolons, and runs them
    // as one transaction unless the script has its own BEGIN or COMMIT.
    PGresult *r = PQexec(c, sql);
    ExecStatusType status = PQresultStatus(r);
    bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) {
        *error = PQresultErrorMessage(r);
        while (!error->empty() && error->back() == '\n') error->pop_back();
    }
    PQclear(r);
    return ok;
}

void closedb(void *self) {
    PQfinish((PGconn *)self);
}

// libpq's notices (a table that exists already) would go to standard error unasked.
void quiet(void *, const char *) {}

} // namespace

bool database_openpostgres(const std::string &conninfo, typedatabase *db, std::string *error) {
    PGconn *c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        *error = std::string("cannot reach the PostgreSQL database: ") + PQerrorMessage(c);
        while (!error->empty() && error->back() == '\n') error->pop_back();
        // Even a failed connect returns an object to free, and its message has to be copied out
        // first.
        PQfinish(c);
        return false;
    }
    PQsetNoticeProcessor(c, quiet, nullptr);
    db->run = run;
    db->script = script;
    db->close = closedb;
    db->postgres = true;
    db->self = c;
    return true;
}
