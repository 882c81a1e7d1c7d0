// Reading and writing the installed directory's summary. Every field is a decimal number or
// text preceded by its length, so names and records may hold any byte; the check sum at the
// end catches a file damaged after it was written.
#include "engine/inventory_summary.h"

#include <bit>
#include <charconv>
#include <cstring>

namespace zu::inventory {

namespace {

// Turns a summary into one checked string and back. Writing appends to a single buffer through
// small put functions, then sums what is there and adds the sum as a last line. Reading works the
// other way round: header and sum are tested first, and only then does a cursor walk the entries.
// The field order exists on both sides and must change on both together, along with the version in
// the header.
constexpr std::string_view kHeader = "zum installed summary 1\n";
constexpr std::string_view kTrailer = "end ";

} // namespace

// A multiply-and-rotate hash over eight bytes at a time: any changed byte changes it, and
// a summary of megabytes is summed in well under a millisecond.
std::uint64_t summary_check_sum(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9e3779b97f4a7c15ULL;
    // The length goes into the seed, so texts of different lengths start from different states.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        // memcpy permits unaligned reads, but the word takes the machine's byte order, so the sum
        // differs between little- and big-endian hosts.
        std::memcpy(&w, text.data() + i, 8);
        h = std::rotl((h ^ w) * kMul, 29);
    }
    // The last 0 to 7 bytes go in singly: 19 bytes make two words and three single steps.
    for (; i < text.size(); ++i)
        h = std::rotl((h ^ static_cast<unsigned char>(text[i])) * kMul, 29);
    return h ^ (h >> 31);
}

namespace {

void put_num(std::string &out, std::uint64_t v, char end) {
    // The longest 64-bit value takes 20 characters, sign included; to_chars adds no terminating
    // NUL, hence the append up to r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
    out.push_back(end);
}

void put_snum(std::string &out, std::int64_t v, char end) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
    out.push_back(end);
}

// "abc" becomes "3 abc" and a line feed; the length is what delimits the text, so it may contain
// line feeds itself.
void put_text(std::string &out, std::string_view t) {
    put_num(out, t.size(), ' ');
    out.append(t);
    out.push_back('\n');
}

void put_file(std::string &out, const file_mark &m, std::string_view text) {
    put_num(out, m.ino, ' ');
    put_num(out, m.size, ' ');
    put_snum(out, m.mtime_s, ' ');
    put_snum(out, m.mtime_ns, ' ');
    put_snum(out, m.ctime_s, ' ');
    put_snum(out, m.ctime_ns, ' ');
    put_text(out, text);
}

// A cursor over text it does not own, which must outlive it. Each successful read drops what it
// consumed from the front; after a failure the position may lie inside a record, so the caller
// gives up.
class reader {
  public:
    explicit reader(std::string_view t) : t_(t) {}
    bool done() const { return t_.empty(); }
    template <typename T> bool num(T &v, char end) {
        auto r = std::from_chars(t_.data(), t_.data() + t_.size(), v);
        // The end test comes before the dereference, since a number running up to the end of the
        // view has no delimiter to look at.
        if (r.ec != std::errc() || r.ptr == t_.data() || r.ptr == t_.data() + t_.size() ||
            *r.ptr != end)
            return false;
        t_.remove_prefix(static_cast<std::size_t>(r.ptr - t_.data()) + 1);
        return true;
    }
    bool text(std::string &out) {
        std::size_t n = 0;
        // With n below the remaining size, t_[n] is in range and n + 1 cannot wrap. For "3 abc"
        // plus line feed, n is 3, four bytes remain and t_[3] is the line feed.
        if (!num(n, ' ') || n >= t_.size() || t_[n] != '\n') return false;
        out.assign(t_.substr(0, n));
        t_.remove_prefix(n + 1);
        return true;
    }
    bool byte(char &c) {
        if (t_.empty()) return false;
        c = t_.front();
        t_.remove_prefix(1);
        return true;
    }
    bool file(file_mark &m, std::string &text) {
        return num(m.ino, ' ') && num(m.size, ' ') && num(m.mtime_s, ' ') && num(m.mtime_ns, ' ') &&
               num(m.ctime_s, ' ') && num(m.ctime_ns, ' ') && this->text(text);
    }

  private:
    std::string_view t_;
};

// Guards the cast to the enum in parse_summary; a new kind must be added here or summaries holding
// it are rejected.
bool known_kind(char c) {
    return c == summary_entry::package || c == summary_entry::read_again ||
           c == summary_entry::not_directory || c == summary_entry::hidden;
}

} // namespace

file_mark mark_of(const struct stat &st) {
    file_mark m;
    m.ino = st.st_ino;
    m.size = static_cast<std::uint64_t>(st.st_size);
    m.mtime_s = st.st_mtim.tv_sec;
    m.mtime_ns = st.st_mtim.tv_nsec;
    // The change time is kept as well because a program can set the modification time back, while
    // doing so updates the change time.
    m.ctime_s = st.st_ctim.tv_sec;
    m.ctime_ns = st.st_ctim.tv_nsec;
    return m;
}

std::string format_summary(const summary &s) {
    // Only a capacity estimate to limit reallocation; the string still grows if it falls short.
    std::size_t want = kHeader.size() + 64;
    for (const summary_entry &e : s.entries)
        want += e.name.size() + e.desc.size() + e.inst.size() + 200;
    std::string out;
    out.reserve(want);
    out.append(kHeader);
    put_num(out, s.entries.size(), '\n');
    for (const summary_entry &e : s.entries) {
        out.push_back(static_cast<char>(e.what));
        out.push_back(' ');
        put_num(out, e.ino, ' ');
        put_text(out, e.name);
        // Other kinds end after their name, and parse_summary skips the file fields under the same
        // condition.
        if (e.what != summary_entry::package) continue;
        put_file(out, e.desc_mark, e.desc);
        put_file(out, e.inst_mark, e.inst);
    }
    const std::uint64_t sum = summary_check_sum(out);
    out.append(kTrailer);
    put_num(out, sum, '\n');
    return out;
}

std::optional<summary> parse_summary(std::string_view text) {
    if (text.substr(0, kHeader.size()) != kHeader) return std::nullopt;
    // Searched from the back, as a record's text may itself contain "end ".
    const std::size_t end = text.rfind(kTrailer);
    if (end == std::string_view::npos || end < kHeader.size()) return std::nullopt;
    reader tail(text.substr(end + kTrailer.size()));
    std::uint64_t sum = 0;
    if (!tail.num(sum, '\n') || !tail.done() || sum != summary_check_sum(text.substr(0, end)))
        return std::nullopt;

    reader r(text.substr(kHeader.size(), end - kHeader.size()));
    std::size_t count = 0;
    if (!r.num(count, '\n')) return std::nullopt;
    summary s;
    // The count is not used to reserve memory, so an absurd one simply fails at the first entry
    // that is not there.
    for (std::size_t i = 0; i < count; ++i) {
        summary_entry e;
        char kind = 0, space = 0;
        if (!r.byte(kind) || !known_kind(kind) || !r.byte(space) || space != ' ' ||
            !r.num(e.ino, ' ') || !r.text(e.name))
            return std::nullopt;
        e.what = static_cast<summary_entry::kind>(kind);
        // A name has to be one path component that survives as a C string.
        if (e.name.empty() || e.name.find('/') != std::string::npos ||
            std::memchr(e.name.data(), '\0', e.name.size()))
            return std::nullopt;
        if (e.what == summary_entry::package &&
            (!r.file(e.desc_mark, e.desc) || !r.file(e.inst_mark, e.inst) ||
             e.desc.find('\0') != std::string::npos || e.inst.find('\0') != std::string::npos))
            return std::nullopt;
        s.entries.push_back(std::move(e));
    }
    // Bytes left after the counted entries mean count and content disagree.
    if (!r.done()) return std::nullopt;
    return s;
}

} // namespace zu::inventory
