#include "postgres_server.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

std::string LastLine(const std::string &text) {
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == ' ')) {
        trimmed.pop_back();
    }
    size_t newline = trimmed.rfind('\n');
    return newline == std::string::npos ? trimmed : trimmed.substr(newline + 1);
}

} // namespace

RunResult PostgresServer::RunAsServerUser(const std::string &program,
                                          const std::vector<std::string> &args,
                                          int timeoutMs) const {
    RunOptions options;
    options.asNobody = true;
    options.timeoutMs = timeoutMs;
    options.workingDirectory = folder_.path();
    options.environment = {"HOME=" + folder_.path(), "LC_ALL=C.UTF-8"};
    return RunProgram(bin_ + "/" + program, args, options);
}

std::unique_ptr<PostgresServer> PostgresServer::Start(std::string &whyNot) {
    const char *given = std::getenv("ZENTRAV_TEST_PG_BIN");
    std::string bin = given ? given : "/usr/lib/postgresql/15/bin";
    if (access((bin + "/initdb").c_str(), X_OK) != 0 ||
        access((bin + "/pg_ctl").c_str(), X_OK) != 0) {
        whyNot = "no PostgreSQL 15 server programs in " + bin + " (Debian's postgresql-15)";
        return nullptr;
    }
    std::unique_ptr<PostgresServer> server(new PostgresServer());
    server->bin_ = bin;
    const std::string folder = server->folder_.path();
    if (RunningAsRoot() && chown(folder.c_str(), 65534, 65534) != 0) {
        whyNot = "cannot give the server's folder to nobody";
        return nullptr;
    }
    RunResult made = server->RunAsServerUser(
        "initdb", {"-D", folder + "/data", "-U", "postgres", "--auth-local=trust",
                   "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"});
    if (made.exitCode != 0) {
        whyNot = "initdb failed: " + LastLine(made.err + made.out);
        return nullptr;
    }
    for (int attempt = 0; attempt < 3 && !server->started_; ++attempt) {
        server->port_ = FreePort();
        RunResult started = server->RunAsServerUser(
            "pg_ctl", {"-D", folder + "/data", "-l", folder + "/server.log", "-w", "-t", "60", "-o",
                       "-k " + folder + " -p " + std::to_string(server->port_) +
                           " -c listen_addresses=127.0.0.1 -c max_connections=120 -c fsync=off "
                           "-c shared_buffers=16MB",
                       "start"});
        server->started_ = started.exitCode == 0;
        if (!server->started_) {
            whyNot = "the server did not start: " + LastLine(server->logText());
        }
    }
    if (!server->started_) {
        return nullptr;
    }
    server->Admin("postgres", std::string("CREATE ROLE kiosk LOGIN PASSWORD '") + kPassword + "'");
    return server;
}

PostgresServer::~PostgresServer() {
    if (started_) {
        RunAsServerUser("pg_ctl",
                        {"-D", folder_.path() + "/data", "-m", "immediate", "-w", "stop"});
    }
}

void PostgresServer::CreateDatabase(const std::string &name) {
    Admin("postgres", "CREATE DATABASE " + name + " OWNER kiosk");
}

std::string PostgresServer::Url(const std::string &name, bool withPassword) const {
    return std::string("postgresql://kiosk") + (withPassword ? std::string(":") + kPassword : "") +
           "@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::string PostgresServer::logText() const {
    return zentrav_test::FileExists(folder_.path() + "/server.log")
               ? zentrav_test::ReadFile(folder_.path() + "/server.log")
               : "";
}

std::string PostgresServer::Admin(const std::string &database, const std::string &sql) const {
    RunOptions options;
    RunResult run =
        RunProgram(bin_ + "/psql",
                   {"-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", folder_.path(), "-p",
                    std::to_string(port_), "-U", "postgres", "-d", database, "-c", sql},
                   options);
    if (run.exitCode != 0) {
        ADD_FAILURE() << "psql: " << sql << ": " << run.err;
    }
    std::string out = run.out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}
