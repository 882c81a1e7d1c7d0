// Reading an intent journal back after a crash.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/journal.h"
#include "engine/txn/journal/text.h"

namespace zu::journal {

namespace {

// Rebuilds a transaction record by replaying the journal's lines in order. parse cuts the text
// into lines, checks the header and the transaction line, and hands each further line to apply as
// fields. The step reached so far, r.last, decides which lines apply accepts next. A bad header or
// transaction line yields nullopt, whereas a bad later line only ends the replay and keeps what
// came before it.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    // The rest after the last space is always added, so even an empty line gives one empty field
    // and callers may read f[0] unchecked. Two spaces in a row give an empty field between them.
    while (true) {
        const std::size_t space = line.find(' ');
        out.push_back(line.substr(0, space));
        if (space == std::string_view::npos) return out;
        line.remove_prefix(space + 1);
    }
}

template <typename T> bool number(std::string_view s, T &out) {
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The digits must fill the whole field: "12x", "-1" and an empty field all fail.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return false;
    out = static_cast<T>(v);
    // Converting back catches a value too large for T: 300 in an 8-bit unsigned type would return
    // as 44 and be refused.
    return static_cast<unsigned long long>(out) == v;
}

bool flag(std::string_view s, bool &out) {
    if (s != "0" && s != "1") return false;
    out = s == "1";
    return true;
}

bool read_identity(std::string_view dev, std::string_view ino, identity &out) {
    return number(dev, out.dev) && number(ino, out.ino);
}

// A system path field; nullopt when it is not one.
std::optional<std::string> system_path(std::string_view field) {
    std::optional<std::string> path = text::unescape(field);
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return path;
}

// Applies one record line after the transaction line; false when it is not one.
bool apply(const std::vector<std::string_view> &f, record &r) {
    // enter_copy writes these lines right behind its step line, so they count only while copy is
    // the last step.
    if (f[0] == "mkdir" && f.size() == 2 && r.last == step::copy) {
        std::optional<std::string> path = system_path(f[1]);
        if (!path) return false;
        r.made_dirs.push_back(std::move(*path));
        return true;
    }
    // The unpack step's own: where its data files are, the directories it made for them.
    if ((f[0] == "unpackdir" || f[0] == "unpackmkdir") && f.size() == 2 && r.last == step::unpack) {
        std::optional<std::string> path = system_path(f[1]);
        if (!path) return false;
        (f[0] == "unpackdir" ? r.unpack_dirs : r.made_dirs).push_back(std::move(*path));
        return true;
    }
    // Only before the commit step they belong to.
    if (f[0] == "prune" && f.size() == 2 && r.last < step::registration) {
        std::optional<std::string> path = system_path(f[1]);
        if (!path) return false;
        r.prune.push_back(std::move(*path));
        return true;
    }
    if (f[0] == "create" && f.size() == 2 && r.last == step::copy) {
        std::optional<std::string> path = text::unescape(f[1]);
        if (!path || path->empty() || path->front() != '/') return false;
        r.created.push_back(std::move(*path));
        return true;
    }
    // The path must be absolute, but the target only non-empty, since a symbolic link may lead to
    // a relative path.
    if (f[0] == "relink" && f.size() == 3 && r.last == step::copy) {
        std::optional<std::string> path = text::unescape(f[1]);
        std::optional<std::string> target = text::unescape(f[2]);
        if (!path || !target || path->empty() || path->front() != '/' || target->empty())
            return false;
        r.relinked.emplace_back(std::move(*path), std::move(*target));
        return true;
    }
    // Whatever was not accepted above must be a step line; a known word at the wrong step ends up
    // here too and is refused.
    if (f[0] != "step" || f.size() < 2) return false;
    const std::optional<step> s = text::step_of(f[1]);
    // A step may repeat or move forward but never back. The order is that of the step enum, not of
    // the word table.
    if (!s || *s < r.last) return false;
    switch (*s) {
    // The line carries device and inode, as in "step registration 2049 77".
    case step::registration:
        if (f.size() != 4 || !read_identity(f[2], f[3], r.reg)) return false;
        break;
    // Two flags follow the identity: "step swap 2049 77 1 0" sets has_index and clears had_index.
    case step::swap:
        if (f.size() != 6 || !read_identity(f[2], f[3], r.reg) || !flag(f[4], r.has_index) ||
            !flag(f[5], r.had_index))
            return false;
        break;
    default:
        if (f.size() != 2) return false;
    }
    // Moved on only after all fields were read, so a malformed step line leaves the record at the
    // step before it.
    r.last = *s;
    return true;
}

} // namespace

std::optional<record> parse(std::string_view text) {
    std::vector<std::string_view> lines;
    // Only whole lines count: the last one may have been cut off.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    // A journal cut off inside its transaction line has one whole line and describes no
    // transaction.
    if (lines.size() < 2 || lines[0] != text::kHeader) return std::nullopt;
    const std::vector<std::string_view> head = fields_of(lines[1]);
    if (head.size() != 4 || head[0] != "txn") return std::nullopt;
    const std::optional<txn_kind> kind = text::kind_of(head[1]);
    std::optional<std::string> name = text::unescape(head[2]);
    std::optional<std::string> puname = text::unescape(head[3]);
    if (!kind || !name || !puname || name->empty() || puname->empty()) return std::nullopt;
    record r;
    r.kind = *kind;
    r.name = std::move(*name);
    r.puname = std::move(*puname);
    // Stops instead of skipping, because the meaning of later lines depends on the steps before
    // them.
    for (std::size_t i = 2; i < lines.size(); ++i)
        if (!apply(fields_of(lines[i]), r)) break;
    return r;
}

} // namespace zu::journal
