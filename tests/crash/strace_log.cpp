/*
 * Reads the text of an strace log into the calls of the process on its first line, and answers
 * questions about each call: whether it changes files, whether it may touch a given root, and how
 * to name it alike in every run. One table of argument roles drives both the list of syscalls to
 * trace and the paths taken from a call's arguments. A call split over two lines is stored at its
 * first half and gets its result from the second, while calls of other processes are merely
 * counted. A path that cannot be resolved starts with "?" and is treated as possibly under the
 * root.
 */
#include "crash/strace_log.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>

namespace crash {

namespace {

// The role of each argument of a traced syscall, in order: f a descriptor, d a directory
// descriptor for the path after it, p a path, t a link's target text, - anything else.
const std::map<std::string, std::string> &roles() {
    // A role string may be shorter than the argument list, and what follows it is ignored: mkdir
    // reads its path and skips the mode. A new entry is also traced and counted as changing
    // something, since changing_syscalls() and changes_something() read this map.
    static const std::map<std::string, std::string> r = {
        {"open", "p"},
        {"openat", "dp"},
        {"openat2", "dp"},
        {"creat", "p"},
        {"write", "f"},
        {"pwrite64", "f"},
        {"writev", "f"},
        {"pwritev", "f"},
        {"pwritev2", "f"},
        {"sendfile", "ff"},
        {"copy_file_range", "f-f"},
        {"splice", "f-f"},
        {"ftruncate", "f"},
        {"truncate", "p"},
        {"fallocate", "f"},
        {"rename", "pp"},
        {"renameat", "dpdp"},
        {"renameat2", "dpdp"},
        {"unlink", "p"},
        {"unlinkat", "dp"},
        {"rmdir", "p"},
        {"mkdir", "p"},
        {"mkdirat", "dp"},
        {"mknod", "p"},
        {"mknodat", "dp"},
        {"symlink", "tp"},
        {"symlinkat", "tdp"},
        {"link", "pp"},
        {"linkat", "dpdp"},
        {"chmod", "p"},
        {"fchmod", "f"},
        {"fchmodat", "dp"},
        {"chown", "p"},
        {"fchown", "f"},
        {"fchownat", "dp"},
        {"lchown", "p"},
        {"utimensat", "dp"},
        {"utime", "p"},
        {"utimes", "p"},
        {"futimesat", "dp"},
        {"setxattr", "p"},
        {"lsetxattr", "p"},
        {"fsetxattr", "f"},
        {"removexattr", "p"},
        {"lremovexattr", "p"},
        {"fremovexattr", "f"},
        {"fsync", "f"},
        {"fdatasync", "f"},
        {"syncfs", "f"},
        {"sync_file_range", "f"},
        {"sync", ""},
    };
    return r;
}

bool is_one_of(const std::string &name, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (name == n) return true;
    return false;
}

} // namespace

// Splits at commas outside strings, brackets and descriptor paths, so 3</a,b>, "x,y", {1, 2} gives
// three arguments. Quotes and escapes stay in the pieces for unquote() to undo.
std::vector<std::string> split_args(const std::string &args) {
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const char c = args[i];
        if (quoted) {
            cur += c;
            // The character after a backslash is taken along at once, so an escaped quote does not
            // end the string.
            if (c == '\\' && i + 1 < args.size()) {
                cur += args[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == '<' && !cur.empty() &&
                   std::isalnum(static_cast<unsigned char>(cur.back()))) {
            // A descriptor's path runs to the matching '>', whatever it holds.
            const std::size_t end = args.find('>', i);
            // With no closing bracket the rest of the text becomes the last argument.
            if (end == std::string::npos) {
                cur += args.substr(i);
                break;
            }
            cur += args.substr(i, end - i + 1);
            i = end;
            continue;
        } else if (c == ',' && depth == 0) {
            out.push_back(cur);
            cur.clear();
            // The space after a comma is dropped because unquote() expects the quote to be the
            // first character.
            if (i + 1 < args.size() && args[i + 1] == ' ') ++i;
            continue;
        }
        cur += c;
    }
    // Empty input gives no arguments at all, while a trailing comma gives an empty last one.
    if (!cur.empty() || !out.empty()) out.push_back(cur);
    return out;
}

namespace {

// The text of a quoted strace string, escapes undone; nullopt-like "" with ok=false when
// the argument is not a string (NULL, a number).
bool unquote(const std::string &arg, std::string &text) {
    if (arg.size() < 2 || arg.front() != '"') return false;
    text.clear();
    for (std::size_t i = 1; i < arg.size(); ++i) {
        const char c = arg[i];
        // Text after the closing quote is ignored, such as the "..." strace adds to a string it
        // shortened.
        if (c == '"') return true;
        if (c != '\\' || i + 1 >= arg.size()) {
            text += c;
            continue;
        }
        const char e = arg[++i];
        if (e == 'n') {
            text += '\n';
        } else if (e == 't') {
            text += '\t';
        } else if (e == 'x' && i + 2 < arg.size()) {
            text += static_cast<char>(std::stoi(arg.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (e >= '0' && e <= '7') {
            // An octal escape has one to three digits: for \303 n ends at 3, the byte is 0xC3, and
            // i moves to the last digit for the loop to step past.
            std::size_t n = 1;
            while (n < 3 && i + n < arg.size() && arg[i + n] >= '0' && arg[i + n] <= '7') ++n;
            text += static_cast<char>(std::stoi(arg.substr(i, n), nullptr, 8));
            i += n - 1;
        } else {
            text += e;
        }
    }
    // Without a closing quote the argument is refused, although text already holds what was read.
    return false;
}

// The path inside "3</some/file>", or "" when the argument carries none. A file that has
// no name yet, made with O_TMPFILE ("3</dir/#1234 (deleted)>", or with " (deleted)" after
// the bracket), is shown as "/dir/#unnamed": its inode number differs between runs.
std::string descriptor_path(const std::string &arg) {
    const std::string deleted = " (deleted)";
    std::string a = arg;
    bool gone = false;
    // The suffix is cut only right after '>', so an argument that merely ends in these words is
    // left alone.
    for (const std::string &tail : {deleted, std::string("(deleted)")})
        if (a.size() > tail.size() && a.compare(a.size() - tail.size(), tail.size(), tail) == 0 &&
            a[a.size() - tail.size() - 1] == '>') {
            a.resize(a.size() - tail.size());
            gone = true;
            break;
        }
    const std::size_t open = a.find('<');
    if (open == std::string::npos || a.back() != '>') return "";
    std::string p = a.substr(open + 1, a.size() - open - 2);
    if (p.size() > deleted.size() &&
        p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0) {
        p.resize(p.size() - deleted.size());
        gone = true;
    }
    const std::size_t slash = p.rfind('/');
    // Three things must hold: the file is deleted, its name starts with '#', and digits alone
    // follow. So "/d/#12 (deleted)" becomes "/d/#unnamed", while "/d/x (deleted)" keeps its name
    // as "/d/x".
    if (gone && slash != std::string::npos && slash + 1 < p.size() && p[slash + 1] == '#' &&
        p.find_first_not_of("0123456789", slash + 2) == std::string::npos)
        p = p.substr(0, slash) + "/#unnamed";
    return p;
}

// Walks roles and arguments side by side, joining a relative path to the descriptor before it. For
// example, renameat(AT_FDCWD</r>, "a", 5</r/d>, "b") gives "/r/a" and "/r/d/b". A link's target
// text yields no place, as the call does not act on it.
std::vector<std::string> places_of(const std::string &name, const std::string &args) {
    const auto it = roles().find(name);
    if (it == roles().end()) return {};
    const std::string &role = it->second;
    const std::vector<std::string> a = split_args(args);
    std::vector<std::string> places;
    std::string dir; // the directory descriptor's path, for the path after it
    bool have_dir = false;
    for (std::size_t i = 0; i < role.size() && i < a.size(); ++i) {
        const char r = role[i];
        if (r == 'f') {
            const std::string p = descriptor_path(a[i]);
            // A descriptor without a path is still listed, marked "?", so that may_act_under()
            // does not rule the call out.
            places.push_back(p.empty() ? "?" + a[i] : p);
        } else if (r == 'd') {
            dir = descriptor_path(a[i]);
            have_dir = true;
        } else if (r == 'p') {
            std::string p;
            if (!unquote(a[i], p)) {
                // utimensat(fd, NULL, ...) acts on the descriptor itself.
                if (have_dir) places.push_back(dir.empty() ? "?" + a[i - 1] : dir);
            } else if (!p.empty() && p.front() == '/') {
                places.push_back(p);
            } else if (have_dir && !dir.empty() && dir.front() == '/') {
                places.push_back(dir + "/" + p);
            } else {
                places.push_back("?" + p);
            }
            // The directory serves one path only; a later path needs its own descriptor.
            have_dir = false;
        }
    }
    return places;
}

// The character after the root must be a slash, so "/r" covers "/r/x" but not "/rx". The root must
// be given without a trailing slash, or nothing below it would match.
bool under(const std::string &path, const std::string &root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

} // namespace

// The names come out comma-separated in the map's sorted order. The open calls are listed whatever
// their flags, and changes_something() sorts out the reading ones later.
const std::string &changing_syscalls() {
    static const std::string set = [] {
        std::string s;
        for (const auto &[name, role] : roles()) s += (s.empty() ? "" : ",") + name;
        return s;
    }();
    return set;
}

namespace {

// Where the argument list that is open at from (depth parentheses deep) closes, strings
// skipped; npos when the line ends first.
std::size_t closing_paren(const std::string &line, std::size_t from, int depth) {
    // A whole call starts at its own parenthesis with depth 0. A resumed line starts with depth 1,
    // because its parenthesis was opened on an earlier line. If from is npos the loop does not run
    // and the answer is npos.
    bool quoted = false;
    for (std::size_t i = from; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '\\') {
                ++i;
            } else if (ch == '"') {
                quoted = false;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

// The result after the argument list that closes at close ("= 3", "= -1 EIO (...)").
std::string result_after(const std::string &line, std::size_t close) {
    // The search starts at the closing parenthesis, so "= " inside an argument is not taken for
    // the result.
    const std::size_t eq = line.find("= ", close);
    return eq == std::string::npos ? "" : line.substr(eq + 2);
}

// The name, arguments and result of one call line ("write(1, ...) = 3"), or false; a call
// cut short (" <unfinished ...>") has its arguments so far and no result yet.
bool parse_call(const std::string &line, traced_call &c) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0) return false;
    c.name = line.substr(0, paren);
    const std::size_t close = closing_paren(line, paren, 0);
    const std::size_t cut = line.find(" <unfinished ...>");
    if (close == std::string::npos && cut == std::string::npos) return false;
    // A closed list wins over the cut mark, which may also occur inside a string argument.
    const std::size_t end = close == std::string::npos ? cut : close;
    c.args = line.substr(paren + 1, end - paren - 1);
    if (close != std::string::npos) c.result = result_after(line, close);
    return true;
}

void set_result(traced_call &c, const std::string &result) {
    c.result = result;
    // A result of "-1 EIO (Input/output error) (INJECTED)" sets both flags. An unfinished call has
    // an empty result, so both stay false until its second half is read.
    c.failed = result.rfind("-1 ", 0) == 0;
    c.injected = result.find("(INJECTED)") != std::string::npos;
}

} // namespace

std::string trace_option(const std::string &names) {
    // execve is not in the role table, so its calls are parsed with no places and do not count as
    // changing anything.
    return "trace=execve," + names;
}

trace parse_trace(const std::string &text) {
    trace t;
    // Per process: the calls of each name so far, and a call whose result comes later.
    std::map<long, std::map<std::string, int>> seen;
    std::map<long, std::size_t> pending;
    std::optional<long> main_pid;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Lines without a leading process id all belong to process 0, so a trace of a single
        // process works the same way.
        long pid = 0;
        std::size_t at = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
        if (at > 0 && at < line.size() && line[at] == ' ') {
            pid = std::stol(line.substr(0, at));
            line = line.substr(at + 1);
            while (!line.empty() && line[0] == ' ') line.erase(0, 1);
        }
        // The process on the first line is the main one, even if that line is itself skipped
        // below.
        if (!main_pid) main_pid = pid;
        const bool mine = pid == *main_pid;
        if (line.rfind("+++ killed by SIGKILL", 0) == 0 && mine) t.killed = true;
        // Signal lines start with "---" and exit lines with "+++"; neither is a call.
        if (line.empty() || line[0] == '-' || line[0] == '+') continue;
        if (line.rfind("<... ", 0) == 0) {
            // "<... write resumed>, 3) = 3": the result of the call cut short before.
            const auto p = pending.find(pid);
            const std::size_t close = closing_paren(line, line.find('>'), 1);
            if (p != pending.end() && mine && close != std::string::npos)
                set_result(t.calls[p->second], result_after(line, close));
            // The entry goes even if no result could be read, so a later resumed line cannot write
            // to an old call.
            pending.erase(pid);
            continue;
        }
        traced_call c;
        if (!parse_call(line, c)) continue;
        // Counting is from 1, per process and name, in the order calls begin. A call cut short
        // takes its number at the first half, and its resumed line adds none.
        c.index = ++seen[pid][c.name];
        if (!mine) {
            // Holds the highest count that one child reached, not a sum: children with 3 and 5
            // writes give 5.
            int &most = t.children_most[c.name];
            most = std::max(most, c.index);
            continue;
        }
        // The result is already in place; this call sets the failed and injected flags from it.
        set_result(c, c.result);
        c.places = places_of(c.name, c.args);
        // The size before push_back is the position this call will have. A position stays right
        // when the vector grows, where a pointer would not.
        if (line.find(" <unfinished ...>") != std::string::npos) pending[pid] = t.calls.size();
        t.calls.push_back(std::move(c));
    }
    return t;
}

bool changes_something(const traced_call &c) {
    // For the open calls the flags decide, as a plain read-only open changes nothing. For other
    // names being in the table is enough, so fsync counts too.
    if (!is_one_of(c.name, {"open", "openat", "openat2"})) return roles().count(c.name) > 0;
    for (const char *flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"})
        if (c.args.find(flag) != std::string::npos) return true;
    return false;
}

bool may_act_under(const traced_call &c, const std::string &root) {
    // A call with no known place, such as sync, could reach any file and is therefore kept.
    if (c.places.empty()) return true;
    for (const std::string &p : c.places)
        if (p.empty() || p[0] == '?' || under(p, root)) return true;
    return false;
}

// Narrower than changes_something(): calls that set owners, modes, times or extended attributes,
// and those that make links or nodes, are left out, as is sync.
bool error_sweep_syscall(const traced_call &c) {
    if (is_one_of(c.name, {"open", "openat", "openat2", "creat"})) return changes_something(c);
    return is_one_of(c.name,
                     {"write",     "pwrite64",        "writev",         "pwritev",   "pwritev2",
                      "sendfile",  "copy_file_range", "splice",         "ftruncate", "truncate",
                      "fallocate", "rename",          "renameat",       "renameat2", "unlink",
                      "unlinkat",  "rmdir",           "mkdir",          "mkdirat",   "fsync",
                      "fdatasync", "syncfs",          "sync_file_range"});
}

namespace {

// The temporary names pzum gives files it puts in place hold its process id, which differs
// between runs: ".zum-new.PID.N" is shown as ".zum-new.*.N".
std::string without_pids(std::string p) {
    static const std::string mark = ".zum-new.";
    for (std::size_t at = p.find(mark); at != std::string::npos; at = p.find(mark, at + 1)) {
        const std::size_t from = at + mark.size();
        std::size_t end = from;
        while (end < p.size() && std::isdigit(static_cast<unsigned char>(p[end]))) ++end;
        // The digits must be present and end at a dot, so "/d/.zum-new.123.4" becomes
        // "/d/.zum-new.*.4" and other forms stay as they are.
        if (end > from && end < p.size() && p[end] == '.') p.replace(from, end - from, "*");
    }
    return p;
}

// A file replaced whole goes through a temporary name ".NAME.PID.SALT" (the salt random hex):
// the same file in every run, whatever its pid and salt.
std::string without_salt(const std::string &path) {
    // A path with no slash works too: npos plus 1 wraps to 0, making the whole text the name.
    const std::size_t base = path.rfind('/') + 1;
    if (base >= path.size() || path[base] != '.') return path;
    const std::size_t salt = path.rfind('.');
    if (salt <= base || salt + 1 == path.size()) return path;
    const std::size_t pid = path.rfind('.', salt - 1);
    // A dot is needed between the leading one and the salt, so ".NAME.812.9f" becomes ".NAME.*"
    // while ".812.9f" is kept.
    if (pid <= base || pid + 1 == salt) return path;
    for (std::size_t i = pid + 1; i < salt; ++i)
        if (!std::isdigit(static_cast<unsigned char>(path[i]))) return path;
    for (std::size_t i = salt + 1; i < path.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(path[i]))) return path;
    return path.substr(0, pid) + ".*";
}

} // namespace

std::string signature(const traced_call &c, const std::string &root) {
    std::string s = c.name + "(";
    for (std::size_t i = 0; i < c.places.size(); ++i) {
        // This must run before without_salt(). The "*" it puts in stops that function from
        // matching; in the other order ".zum-new.123.4" would become ".zum-new.*" and lose its
        // last number.
        std::string p = without_pids(c.places[i]);
        // With root "/r", "/r/usr/x" becomes "@/usr/x", so runs in different roots give the same
        // signature.
        if (under(p, root)) p = "@" + p.substr(root.size());
        p = without_salt(p);
        s += (i ? "," : "") + p;
    }
    return s + ")";
}

std::string system_place(const traced_call &c, const std::string &root) {
    for (const std::string &p : c.places)
        if (under(p, root)) return p.size() == root.size() ? "/" : p.substr(root.size());
    return "";
}

} // namespace crash
