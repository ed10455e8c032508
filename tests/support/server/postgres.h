// A PostgreSQL of a test's own: Debian's postgresql package's initdb and postgres, run in a
// scratch folder on a Unix socket there (no TCP port), as an unprivileged user when the test
// runs as root (PostgreSQL refuses root: then as "nobody", through setpriv), stopped and removed
// at the end. Nothing here asserts.
#pragma once

#include <sys/types.h>

#include <string>

struct scratchpostgres {
    std::string dir; // the scratch folder: data/ and the socket
    std::string bin; // the server's programs (/usr/lib/postgresql/N/bin)
    pid_t pid = 0;
    double seconds = 0; // how long initdb and the start took
    // initdb and the start; false with *why (no PostgreSQL installed says so).
    bool start(std::string *why);
    // A fresh database of that name; its postgresql:// address ("" when it could not be made).
    std::string database(const std::string &name);
    void stop();
    ~scratchpostgres();
};
