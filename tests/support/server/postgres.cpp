/*
 * Starts a throwaway database server, hands out empty databases on it and takes it down again. A
 * successful start() leaves the folder, program path and process id in the object, and database()
 * and stop() work from these. So start() comes first, and addresses from database() are good only
 * until stop(), which the destructor also calls. A start() that fails part-way leaves its folder
 * or process to that same cleanup.
 */
#include "support/server/postgres.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Runs argv (as nobody when this is root), its output into log; waits for it when wait.
pid_t run(const std::vector<std::string> &args, const std::string &log, bool wait, int *status) {
    std::vector<std::string> argv;
    if (geteuid() == 0) {
        argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(nobody),
                "--regid=" + std::to_string(nogroup), "--clear-groups", "--"};
    }
    argv.insert(argv.end(), args.begin(), args.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char *> a;
    // The pointers lead into argv's strings, so argv must not change from here until the spawn.
    for (auto &s : argv) a.push_back(const_cast<char *>(s.c_str()));
    a.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawn(&pid, a[0], &actions, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return 0;
    if (wait) {
        int raw = 0;
        waitpid(pid, &raw, 0);
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return pid;
}

void quiet(void *, const char *) {}

// The socket's folder goes in as the host parameter because its slashes do not fit the host part.
// The port only names the socket file, so servers in different folders can share the number.
std::string conninfo(const std::string &dir, const std::string &db) {
    return "postgresql://spellstack@/" + db + "?host=" + dir + "&port=5432";
}

} // namespace

bool scratchpostgres::start(std::string *why) {
    const auto began = std::chrono::steady_clock::now();
    std::error_code e;
    // Paths compare as text and bin starts empty: with 15 and 17 installed, 17 is taken. A missing
    // folder only sets e, and bin stays empty.
    for (const auto &entry : fs::directory_iterator("/usr/lib/postgresql", e))
        if (fs::exists(entry.path() / "bin" / "initdb") && entry.path().string() + "/bin" > bin)
            bin = entry.path().string() + "/bin";
    if (bin.empty()) {
        *why = "PostgreSQL is not installed (Debian's package postgresql)";
        return false;
    }
    char name[] = "/tmp/spellstack-pg-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        *why = "no scratch folder";
        return false;
    }
    dir = name;
    // mkdtemp makes the folder for its owner alone, so initdb running as nobody could not write
    // there without this.
    if (geteuid() == 0 && chown(dir.c_str(), nobody, nogroup) != 0) {
        *why = "cannot give the scratch folder to nobody";
        return false;
    }
    const std::string log = dir + "/log";
    int status = -1;
    run({bin + "/initdb", "-D", dir + "/data", "-U", "spellstack", "-A", "trust", "-E", "UTF8",
         "--no-sync", "--no-instructions"},
        log, true, &status);
    if (status != 0) {
        *why = "initdb failed (see " + log + ")";
        return false;
    }
    pid = run({bin + "/postgres", "-D", dir + "/data", "-k", dir, "-c", "listen_addresses=", "-c",
               "fsync=off", "-c", "synchronous_commit=off", "-c", "full_page_writes=off", "-p",
               "5432"},
              log, false, &status);
    if (pid == 0) {
        *why = "postgres did not start";
        return false;
    }
    for (int k = 0; k < 1000; k++) { // 10 s
        PGconn *c = PQconnectdb(conninfo(dir, "postgres").c_str());
        bool ok = PQstatus(c) == CONNECTION_OK;
        PQfinish(c);
        if (ok) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    *why = "postgres did not answer within 10 s (see " + log + ")";
    return false;
}

// The name goes unquoted into the SQL and the address, so it must be a plain lower-case
// identifier. If an old database of that name cannot be dropped, the CREATE fails too and the
// result is "".
std::string scratchpostgres::database(const std::string &db) {
    PGconn *c = PQconnectdb(conninfo(dir, "postgres").c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    PQsetNoticeProcessor(c, quiet, nullptr);
    if (ok) {
        PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + db).c_str()));
        PGresult *r = PQexec(c, ("CREATE DATABASE " + db).c_str());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
    }
    PQfinish(c);
    return ok ? conninfo(dir, db) : "";
}

void scratchpostgres::stop() {
    if (pid != 0) {
        kill(pid, SIGINT); // a fast shutdown
        int raw;
        // waitpid gives 0 while the server runs, for up to about 5 s. Once it has been reaped
        // here, the next call gives -1, so the kill below is skipped.
        for (int k = 0; k < 500 && waitpid(pid, &raw, WNOHANG) == 0; k++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(pid, &raw, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &raw, 0);
        }
        pid = 0;
    }
    if (!dir.empty()) {
        std::error_code e;
        fs::remove_all(dir, e);
        dir.clear();
    }
}

scratchpostgres::~scratchpostgres() {
    stop();
}
