// A real nginx on loopback for one test: its own prefix (configuration, logs, temporary
// directories), one or more server blocks each on a free port, started as a child and stopped
// when the object goes. Server text may name its own port as @PORT@, the n-th server's port as
// @PORTn@ and the prefix as @PREFIX@.
#ifndef ZUM_TESTS_SUPPORT_NGINX_SERVER_H
#define ZUM_TESTS_SUPPORT_NGINX_SERVER_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/tmpdir.h"

extern char **environ;

namespace zumtest {

// One line of the access log.
struct NginxRequest {
    int port = 0;
    int status = 0;
    std::string method;
    long bytes = 0;
    std::string uri;
};

// What a server needs besides its server blocks. Kept outside the class so that its members
// can have defaults and an Options{} still be a default argument there.
struct NginxOptions {
    // Lines at the main level of the configuration (load_module, env...).
    std::string main_lines;
    // Lines inside the http block, before the servers.
    std::string http_lines;
    // Every server speaks TLS (its listen line says "ssl"; base_url gives https).
    bool ssl = false;
    // Files written into the prefix before nginx starts, as (name, content): keys and
    // certificates the configuration names as @PREFIX@/name.
    std::vector<std::pair<std::string, std::string>> files{};
};

class NginxServer {
  public:
    using Options = NginxOptions;

    // Each element of servers is the body of one server block; "listen" is added here.
    explicit NginxServer(std::vector<std::string> servers, Options options = {})
        : servers_(std::move(servers)), options_(std::move(options)) {
        if (servers_.empty()) throw std::invalid_argument("NginxServer: no server block");
        for (const char *d : {"tmp/body", "tmp/proxy", "tmp/fastcgi", "tmp/uwsgi", "tmp/scgi"})
            std::filesystem::create_directories(prefix_.path() / d);
        for (const auto &[name, content] : options_.files) prefix_.write(name, content);
        std::string why;
        // Another process may take a port between our probe and nginx's bind: try again.
        for (int attempt = 0; attempt < 8; ++attempt) {
            ports_.clear();
            for (std::size_t i = 0; i < servers_.size(); ++i) ports_.push_back(free_port());
            if (start(why)) return;
        }
        throw std::runtime_error("nginx did not start: " + why);
    }
    // A single server block.
    explicit NginxServer(std::string server, Options options = {})
        : NginxServer(std::vector<std::string>{std::move(server)}, std::move(options)) {}

    ~NginxServer() { stop(); }
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    int port(std::size_t server = 0) const { return ports_.at(server); }
    std::string base_url(std::size_t server = 0) const {
        return (options_.ssl ? "https" : "http") + std::string("://127.0.0.1:") +
               std::to_string(port(server));
    }
    const std::filesystem::path &prefix() const { return prefix_.path(); }
    std::string error_log() const { return read_file(prefix_.file("error.log")); }

    // Every request logged so far. nginx writes a line when a request is finished, which can
    // come a moment after the client has its answer: wait (bounded) for at_least lines.
    std::vector<NginxRequest> requests(std::size_t at_least = 0) const {
        std::vector<NginxRequest> out;
        for (int i = 0; i < 500; ++i) {
            out = parse_log(read_file(prefix_.file("access.log")));
            if (out.size() >= at_least) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
    // Requests for a path ending in uri_suffix, optionally only those on one server.
    std::vector<NginxRequest> requests_for(const std::string &uri_suffix, int on_port = 0) const {
        std::vector<NginxRequest> out;
        for (auto &r : requests())
            if (r.uri.size() >= uri_suffix.size() &&
                r.uri.compare(r.uri.size() - uri_suffix.size(), uri_suffix.size(), uri_suffix) ==
                    0 &&
                (on_port == 0 || r.port == on_port))
                out.push_back(r);
        return out;
    }

    // A loopback port that nobody listens on (for a mirror that is down).
    static int free_port() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) throw std::runtime_error("socket failed");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int rc = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        if (rc == 0) rc = ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        ::close(fd);
        if (rc != 0) throw std::runtime_error("no free port");
        return ntohs(a.sin_port);
    }

  private:
    static std::string replace_all(std::string s, const std::string &from, const std::string &to) {
        for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
            s.replace(at, from.size(), to);
        return s;
    }

    std::string expand(std::string text, std::size_t self) const {
        // Longer names first, so @PORT1@ is not read as @PORT@ followed by "1@".
        for (std::size_t i = ports_.size(); i-- > 0;)
            text = replace_all(text, "@PORT" + std::to_string(i) + "@", std::to_string(ports_[i]));
        text = replace_all(text, "@PORT@", std::to_string(ports_[self]));
        return replace_all(text, "@PREFIX@", prefix_.path().string());
    }

    std::string configuration() const {
        const std::string p = prefix_.path().string();
        std::ostringstream c;
        c << "daemon off;\nmaster_process on;\nworker_processes 1;\n";
        if (::geteuid() == 0) c << "user root;\n";
        c << "pid " << p << "/nginx.pid;\nlock_file " << p << "/nginx.lock;\n"
          << "error_log " << p << "/error.log info;\n"
          << expand(options_.main_lines, 0) << "\nevents { worker_connections 256; }\nhttp {\n"
          << "  log_format zumtest '$server_port $status $request_method $body_bytes_sent "
             "$request_uri';\n"
          << "  access_log " << p << "/access.log zumtest;\n"
          << "  default_type application/octet-stream;\n";
        for (const char *t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            std::string dir = t == std::string("client_body") ? "body" : t;
            c << "  " << t << "_temp_path " << p << "/tmp/" << dir << ";\n";
        }
        c << expand(options_.http_lines, 0) << "\n";
        for (std::size_t i = 0; i < servers_.size(); ++i)
            c << "  server {\n    listen 127.0.0.1:" << ports_[i] << (options_.ssl ? " ssl" : "")
              << ";\n"
              << expand(servers_[i], i) << "\n  }\n";
        c << "}\n";
        return c.str();
    }

    bool start(std::string &why) {
        const std::string p = prefix_.path().string();
        std::filesystem::remove(prefix_.file("nginx.pid"));
        prefix_.write("nginx.conf", configuration());
        prefix_.write("error.log", "");
        const std::string exe = NGINX_EXE, conf = p + "/nginx.conf", errlog = p + "/error.log";
        const std::string out = p + "/stderr.log";
        std::vector<char *> argv = {const_cast<char *>(exe.c_str()),    const_cast<char *>("-p"),
                                    const_cast<char *>(p.c_str()),      const_cast<char *>("-c"),
                                    const_cast<char *>(conf.c_str()),   const_cast<char *>("-e"),
                                    const_cast<char *>(errlog.c_str()), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawnattr_init(&attr);
        // Its own process group, so that stopping it reaches the worker too.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        int rc = posix_spawn(&pid_, exe.c_str(), &fa, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        posix_spawnattr_destroy(&attr);
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot run " + exe + ": " + std::strerror(rc));
        }
        // The pid file is written after every listening socket is bound, so its presence
        // means the ports are ours.
        for (int i = 0; i < 1000; ++i) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                why = error_log() + read_file(out);
                if (why.find("Address already in use") != std::string::npos) return false;
                throw std::runtime_error("nginx exited at start:\n" + why);
            }
            if (std::atoi(read_file(prefix_.file("nginx.pid")).c_str()) == pid_ &&
                std::all_of(ports_.begin(), ports_.end(), accepts))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        why = "no answer within 10 s\n" + error_log() + read_file(out);
        stop();
        throw std::runtime_error("nginx did not start: " + why);
    }

    static bool accepts(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGQUIT);
        for (int i = 0; i < 500; ++i) {
            // The master leaves only after its worker has.
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    static std::vector<NginxRequest> parse_log(const std::string &text) {
        std::vector<NginxRequest> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream f(line);
            NginxRequest r;
            if (f >> r.port >> r.status >> r.method >> r.bytes >> r.uri) out.push_back(r);
        }
        return out;
    }

    TmpDir prefix_;
    std::vector<std::string> servers_;
    Options options_;
    std::vector<int> ports_;
    pid_t pid_ = -1;
};

} // namespace zumtest

#endif
