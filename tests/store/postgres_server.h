// A real PostgreSQL server of the test's own, in a scratch folder: initdb, then pg_ctl
// start listening on a unix socket in the folder and on 127.0.0.1 at a free port. As root
// it runs as nobody (PostgreSQL refuses to run as root), the folder given to nobody.
#ifndef ZENTRAV_TESTS_STORE_POSTGRES_SERVER_H
#define ZENTRAV_TESTS_STORE_POSTGRES_SERVER_H

#include <memory>
#include <string>

#include "support/cli_runner.h"

class PostgresServer {
  public:
    // A started server, or nothing with the reason in whyNot (no PostgreSQL 15 installed,
    // initdb or the start failed).
    static std::unique_ptr<PostgresServer> Start(std::string &whyNot);
    ~PostgresServer();

    // The password of the role "kiosk", which owns the databases the tests make.
    static constexpr const char *kPassword = "Tr0ub4dor-s3cret";

    // A new, empty database owned by kiosk.
    void CreateDatabase(const std::string &name);
    // A connection URL of kiosk to database `name` over TCP, with the password in it
    // unless `withPassword` is false.
    std::string Url(const std::string &name, bool withPassword = true) const;
    int port() const { return port_; }
    std::string socketFolder() const { return folder_.path(); }
    std::string logText() const;
    // Runs SQL as the superuser over the socket; stdout of psql (unaligned, tuples only).
    std::string Admin(const std::string &database, const std::string &sql) const;

  private:
    PostgresServer() = default;
    RunResult RunAsServerUser(const std::string &program, const std::vector<std::string> &args,
                              int timeoutMs = 120000) const;
    zentrav_test::ScratchDir folder_;
    std::string bin_;
    int port_ = 0;
    bool started_ = false;
};

#endif
