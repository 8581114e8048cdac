#pragma once
// A PostgreSQL server of the test's own: a cluster made by initdb in a
// fresh temporary folder, started by pg_ctl listening on a Unix socket in
// that folder only (no TCP), stopped and removed when the object goes.
// initdb refuses root, so under root (or without the server programs)
// SkipReason() says why the test cannot run.

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace qx740::testing {

class PostgresServer {
 public:
  static constexpr const char* kUser = "qx740";

  PostgresServer() {
    skip_ = FindSkipReason();
    if (!skip_.empty()) return;
    char pattern[] = "/tmp/qx740-pg-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error_ = "cannot make a temporary folder";
      return;
    }
    dir_ = pattern;
    port_ = FreePort();
    if (!Run({bin_ + "/initdb", "-D", Data(), "-U", kUser, "-A", "trust", "-E", "UTF8",
              "--locale=C", "--no-sync"})) {
      error_ = "initdb failed: " + Log();
      return;
    }
    std::ofstream(Data() + "/postgresql.conf", std::ios::app)
        << "listen_addresses = ''\nunix_socket_directories = '" << dir_ << "'\nport = " << port_
        << "\nfsync = off\nmax_connections = 60\n";
    if (!Start()) error_ = "the server did not start: " + Log();
  }

  ~PostgresServer() {
    if (dir_.empty()) return;
    Run({bin_ + "/pg_ctl", "-D", Data(), "-m", "immediate", "-w", "stop"});
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Empty when the server can run here; else why the test is skipped.
  const std::string& SkipReason() const { return skip_; }
  // Empty once the server runs; else what went wrong.
  const std::string& Error() const { return error_; }
  const std::string& SocketDir() const { return dir_; }
  int Port() const { return port_; }

  // A new, empty database; false when createdb failed.
  bool CreateDatabase(const std::string& name) {
    return Run({bin_ + "/createdb", "-h", dir_, "-p", std::to_string(port_), "-U", kUser, name});
  }
  // Runs SQL in a database with psql (stop on the first error).
  bool Sql(const std::string& database, const std::string& sql) {
    return Run({bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", dir_, "-p",
                std::to_string(port_), "-U", kUser, "-d", database, "-c", sql});
  }

  // The ledger URI of a database of this server (the socket folder in the
  // host parameter).
  std::string Uri(const std::string& database) const {
    return "postgresql://" + std::string(kUser) + "@/" + database + "?host=" + dir_ +
           "&port=" + std::to_string(port_);
  }

  // Stops the server (fast: connections are ended, as when a machine's
  // database is shut down) and starts it again.
  bool Stop() { return Run({bin_ + "/pg_ctl", "-D", Data(), "-m", "fast", "-w", "stop"}); }
  bool Start() {
    return Run(
        {bin_ + "/pg_ctl", "-D", Data(), "-l", dir_ + "/server.log", "-w", "-t", "30", "start"});
  }

  std::string Log() const {
    std::ifstream in(dir_ + "/commands.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string Data() const { return dir_ + "/data"; }

  std::string FindSkipReason() {
    if (geteuid() == 0) {
      return "PostgreSQL's initdb refuses to run as root: run this test as an ordinary user "
             "(CI runs the suite as qx740-ci)";
    }
    std::vector<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ignored)) {
      if (std::filesystem::exists(entry.path() / "bin/initdb") &&
          std::filesystem::exists(entry.path() / "bin/pg_ctl")) {
        found.push_back(entry.path() / "bin");
      }
    }
    if (found.empty()) {
      return "no PostgreSQL server programs in /usr/lib/postgresql/*/bin "
             "(scripts/install-deps.sh installs the package postgresql)";
    }
    std::sort(found.begin(), found.end());
    bin_ = found.back().string();
    return {};
  }

  // A TCP port nobody listens on now; the server takes only its socket
  // file's name from it.
  static int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 54329;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
      port = ntohs(address.sin_port);
    }
    if (fd >= 0) close(fd);
    return port;
  }

  bool Run(const std::vector<std::string>& args) const {
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (auto& arg : copies)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string log = dir_ + "/commands.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string skip_;
  std::string error_;
  std::string bin_;
  std::string dir_;
  int port_ = 0;
};

}  // namespace qx740::testing
