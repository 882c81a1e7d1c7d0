// The HTTP backend module loaded for real, against repositories packed, indexed and signed
// at test time and served by nginx on loopback: a certificate store the engine handle looks
// signers up in, repositories, the cache directory and the configuration naming the mirrors.
#ifndef ZUM_TESTS_HTTP_ZUC_HTTP_LAB_H
#define ZUM_TESTS_HTTP_ZUC_HTTP_LAB_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/zuc_testutil.h"
#include "engine/zum.h"
#include "foundation/crypto_handles.h"
#include "support/log_capture.h"
#include "support/nginx_server.h"
#include "tools/zuk-build/zb_index.h"

namespace zuchttptest {

namespace fs = std::filesystem;
using zuctest::conn_ptr;
using zuctest::list_ptr;
using zuctest::pkg;
using strings = std::vector<std::string>;
using settings = std::vector<std::pair<std::string, std::string>>;

class http_lab : public zuctest::catalogue_lab {
  public:
    http_lab() : saved_(zum), cert_(zuftest::certificate()) {
        trust(cert_.get());
        // The index signatures are checked against the store of the open engine handle.
        zum = handle();
    }
    ~http_lab() { zum = saved_; }
    http_lab(const http_lab &) = delete;
    http_lab &operator=(const http_lab &) = delete;

    // Writes the repository's index, signed by the trusted signer unless sign is false.
    void publish(const std::string &dir, bool sign = true, const zb::index_options &opt = {}) {
        if (sign)
            signed_index(dir, cert_.get(), opt);
        else
            index(dir);
    }
    // The three packages of one repository, published.
    std::string three(const std::string &dir = "repo") {
        const std::string path = repo(dir, {{"a.zuk", "alpha", "1.0", "", "First"},
                                            {"b.zuk", "beta", "2.0", "", "Second"},
                                            {"c.zuk", "gamma", "3.0", "", "Third"}});
        publish(dir);
        return path;
    }

    // A configuration naming the mirrors, this lab's cache directory and the settings.
    zu::unique_ekva conf(const strings &urls, const settings &more = {}) const {
        std::string joined;
        for (const std::string &u : urls) joined += (joined.empty() ? "" : " ") + u;
        ekva *rec = ekva_init(8);
        ekva_addval(&rec, "arch_name", "x86_64", EKVA_REPLACE);
        ekva_addval(&rec, "zuc_urls", joined.c_str(), EKVA_REPLACE);
        ekva_addval(&rec, "zuc_cache_dir", cache_dir().c_str(), EKVA_REPLACE);
        for (const auto &[k, v] : more) ekva_addval(&rec, k.c_str(), v.c_str(), EKVA_REPLACE);
        return zu::unique_ekva(rec);
    }

  private:
    zum_handle *saved_;
    zb::x509_ptr cert_;
};

// nginx serving each directory as one mirror, in order.
inline std::vector<std::string> roots(const strings &dirs, const std::string &more = "") {
    std::vector<std::string> blocks;
    for (const std::string &d : dirs) blocks.push_back("root " + d + ";\n" + more);
    return blocks;
}

// A loopback port that accepts connections (the kernel completes them) and never answers.
class silent_port {
  public:
    silent_port() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_ < 0) throw std::runtime_error("socket failed");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            throw std::runtime_error("cannot listen");
        port_ = ntohs(a.sin_port);
    }
    ~silent_port() { ::close(fd_); }
    silent_port(const silent_port &) = delete;
    silent_port &operator=(const silent_port &) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_;
    int port_ = 0;
};

// The requests nginx answered for a path ending in suffix (on one server, when port is not
// 0), as "PORT STATUS". nginx logs a request a moment after answering it: wait (bounded)
// until there are at least at_least.
inline strings answers(const zumtest::NginxServer &ng, const std::string &suffix,
                       std::size_t at_least = 0, int port = 0) {
    strings out;
    for (int i = 0; i < 500; ++i) {
        out.clear();
        for (const auto &r : ng.requests_for(suffix, port))
            out.push_back(std::to_string(r.port) + " " + std::to_string(r.status));
        if (out.size() >= at_least) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
}

// Moves a file's modification time ahead, so a server sees it changed whatever its size.
inline void touch_later(const std::string &path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(10));
}

// A test of the module: the process log captured, a lab, the module loaded.
class http_test : public testing::Test {
  protected:
    conn_ptr connect(const zu::unique_ekva &conf) { return zuctest::connect(conf.get()); }
    // Whether a message at level contains part.
    bool logged(const std::string &level, const std::string &part) const {
        for (const std::string &t : log_.texts(level))
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    // Every message, to show when an expectation fails.
    std::string all_messages() const {
        std::string out;
        for (const std::string &t : log_.tagged())
            if (t.rfind("[DEBUG]", 0) != 0) out += t + "\n";
        return out;
    }

    zumtest::log_capture log_;
    http_lab lab_;
    zuctest::loaded_module module_{ZUC_HTTP_MODULE};
};

} // namespace zuchttptest

#endif
