// The real pzum against a sandboxed system whose catalogue comes from HTTP mirrors: the pzum
// sandbox with the HTTP backend in the root's backend directory, and nginx on loopback
// serving directories of package files with a signed index, each mirror one server block.
#ifndef ZUM_TESTS_HTTP_PZUM_HTTP_FIXTURE_H
#define ZUM_TESTS_HTTP_PZUM_HTTP_FIXTURE_H

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pzum/pzum_fixture.h"
#include "support/nginx_server.h"

namespace zumtest {

class http_box : public pzum_box {
  public:
    // The system configuration names the HTTP backend; mirrors are added with serve().
    http_box() {
        fs::create_symlink(ZUC_HTTP_MODULE, real("/usr/lib/zum/zuc-http.so"));
        configure("zuc_backend=zuc-http.so");
    }

    // Writes the repository's index signed by the sandbox's trusted signer.
    void publish() { publish(repo()); }
    void publish(const std::string &dir) const {
        const zb::index_signer signer{signing_key(), signing_cert()};
        zb::index(dir, &signer);
    }

    // Starts nginx with one server block per directory and names them as the mirrors, in
    // order, with the URLs in extra_urls first (mirrors that are down, for instance).
    void serve(const std::vector<std::string> &dirs,
               const std::vector<std::string> &extra_urls = {}) {
        std::vector<std::string> blocks;
        for (const std::string &d : dirs) blocks.push_back("root " + d + ";");
        nginx_ = std::make_unique<NginxServer>(blocks);
        std::string urls;
        for (const std::string &u : extra_urls) urls += u + " ";
        for (std::size_t i = 0; i < dirs.size(); ++i) urls += nginx_->base_url(i) + " ";
        urls.pop_back();
        configure("zuc_urls=" + urls);
    }
    void serve() { serve({repo()}); }

    NginxServer &nginx() const { return *nginx_; }

    // Size in bytes of a file of the repository.
    std::uintmax_t size_in_repo(const std::string &file) const {
        return fs::file_size(repo() + "/" + file);
    }
    std::string stage_file(const std::string &puname) const {
        return inventory() + "/stagearea/" + puname + ".zuk";
    }

  private:
    std::unique_ptr<NginxServer> nginx_;
};

// The per-file progress lines of a run, "pzum: WHAT NAME N/M" (WHAT "downloaded" or "failed
// to download"), as NAME and "N/M" in the order printed.
inline std::vector<std::pair<std::string, std::string>> fetch_lines(const run_result &r,
                                                                    const std::string &what) {
    std::vector<std::pair<std::string, std::string>> out;
    const std::string head = "pzum: " + what + " ";
    for (const std::string &l : r.out_lines()) {
        if (l.rfind(head, 0) != 0) continue;
        const std::vector<std::string> w = words_of(l.substr(head.size()));
        if (w.size() == 2 && w[1].find('/') != std::string::npos) out.emplace_back(w[0], w[1]);
    }
    return out;
}

// Requests nginx answered for package files, as "STATUS URI".
inline std::vector<std::string> package_requests(const NginxServer &ng) {
    std::vector<std::string> out;
    for (const NginxRequest &q : ng.requests_for(".zuk"))
        out.push_back(std::to_string(q.status) + " " + q.uri);
    return out;
}

} // namespace zumtest

#endif
