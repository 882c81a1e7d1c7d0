// What may stand in the repository list: what the backend can use, written so that the
// configuration reader gives it back unchanged (no blanks, quotes or separators), and no
// path that means something other than it says.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "tools/pzum/repo_conf.h"

namespace pz {

namespace {

bool plain_character(char c) {
    return c > ' ' && c < 0x7f && c != '"' && c != '\'' && c != '\\';
}

std::string refuse_directory(std::string &dir, bool must_exist) {
    if (dir.empty() || dir[0] != '/') return "a repository is an absolute directory path";
    for (char c : dir)
        if (!plain_character(static_cast<char>(c)) && static_cast<unsigned char>(c) < 0x80)
            return "a repository path has no blanks, quotes, backslashes or control characters";
    if (dir.find(':') != std::string::npos)
        return "a repository path has no ':', which separates the repositories in zuc_dirs";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string_view rest = dir;
    while (!rest.empty()) {
        rest.remove_prefix(1);
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..")
            return "a repository path has no empty, '.' or '..' parts";
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash);
    }
    if (!must_exist) return "";
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "it is not a directory";
    return "";
}

std::string refuse_url(std::string &url) {
    for (char c : url)
        if (!plain_character(c))
            return "a URL has no blanks, quotes, backslashes or characters "
                   "outside printable ASCII";
    std::string_view rest = url;
    if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else
        return "only http:// and https:// mirrors are used";
    const std::string_view authority = rest.substr(0, rest.find('/'));
    const std::size_t at = authority.rfind('@');
    const std::string_view host =
        at == std::string_view::npos ? authority : authority.substr(at + 1);
    if (host.empty() || host[0] == ':') return "it names no server";
    // File names are appended to the base, which a query or fragment would swallow.
    if (url.find_first_of("?#") != std::string::npos)
        return "a mirror's URL has no query or fragment";
    while (url.back() == '/' && !url.ends_with("://")) url.pop_back();
    return "";
}

} // namespace

std::string refuse_location(const repo_kind &kind, std::string &location, bool must_exist) {
    return kind.urls ? refuse_url(location) : refuse_directory(location, must_exist);
}

} // namespace pz
