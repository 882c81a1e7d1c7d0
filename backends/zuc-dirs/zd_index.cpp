// A repository's index: its records, and the signature that vouches for its text.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "backends/common/index_header.h"
#include "backends/common/index_signature.h"
#include "backends/zuc-dirs/zd_internal.h"

namespace zucdirs {

namespace {

// A signature file is a few hundred bytes; a bigger one is not read.
constexpr std::size_t kMaxSignatureSize = 64 * 1024;

} // namespace

record_list read_index(log_handle *log, const repository &repo, const std::string &path,
                       const std::string &text) {
    zucbase::parsed_catalogue parsed = zucbase::parse_catalogue(path, text, [&](zuk_info &rec) {
        // The index names a file of its own directory; anything else would lead outside it.
        if (!rec.rel_uri || !plain_name(rec.rel_uri)) return false;
        const std::string abs = repo.real + "/" + rec.rel_uri;
        char *copy = strdup(abs.c_str());
        if (!copy) throw std::bad_alloc();
        std::free(rec.abs_uri);
        rec.abs_uri = copy;
        return true;
    });
    zucbase::report_skipped(log, kModule, path, parsed);
    return std::move(parsed.records);
}

void refuse(const connection &conn, const repository &repo, const std::string &why) {
    note(conn.log, LOG_LVL_WARNING, "%s: Repository %s refused: %s", kModule, repo.dir.c_str(),
         why.c_str());
}

bool index_verified(const connection &conn, const repository &repo, const std::string &text,
                    std::uint64_t held, std::uint64_t &version) {
    version = 0;
    const std::string path = repo.dir + "/" + zucbase::kIndexSignatureName;
    std::string sig;
    if (!read_whole(path, sig, kMaxSignatureSize)) {
        const int err = errno;
        refuse(conn, repo,
               err == ENOENT ? std::string("its index has no signature ") + path
                             : "cannot read the signature " + path + ": " + std::strerror(err));
        return false;
    }
    std::string signer;
    const zucbase::index_check result = zucbase::check_index(text, sig, signer);
    if (result != zucbase::index_check::verified) {
        std::string why = zucbase::describe(result);
        if (!signer.empty()) why += " (signer " + signer + ")";
        refuse(conn, repo, why);
        return false;
    }
    // The header line is part of what was signed.
    zucbase::index_header header;
    zucbase::read_header(text, header);
    const std::string stale = zucbase::not_fresh(repo.dir, header, held, std::time(nullptr));
    if (!stale.empty()) {
        refuse(conn, repo, stale);
        return false;
    }
    version = header.fresh ? header.version : 0;
    note(conn.log, LOG_LVL_INFO, "%s: The index of %s is signed by %s", kModule, repo.dir.c_str(),
         signer.c_str());
    return true;
}

} // namespace zucdirs
