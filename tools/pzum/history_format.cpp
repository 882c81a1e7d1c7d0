// The history record's line format. Fields are percent-encoded (spaces, controls, "%" and
// bytes from 0x7f up), so a field is one word; an empty field is "-".
#include "tools/pzum/history_format.h"

#include <charconv>
#include <cstdio>

namespace pz {

namespace {

// parse_history checks these two words separately and does not use this constant, so a new format
// number has to be changed there as well.
constexpr std::string_view kMagic = "zum-history 1";
// Fifteen nines, the largest value that fits the 15 digits number() accepts.
constexpr std::int64_t kMaxNumber = 999999999999999;

// Takes an unsigned char because bytes from 0x80 up would be negative as a signed char. encode and
// decode share this test, so what one escapes the other refuses to see bare.
bool plain(unsigned char c) {
    return c > 0x20 && c < 0x7f && c != '%';
}

std::string encode(std::string_view text) {
    if (text.empty()) return "-";
    // A lone "-" stands for an empty field, so the real text "-" has to be escaped to survive.
    // Inside longer text the dash stays as it is; "a b" becomes "a%20b".
    if (text == "-") return "%2D";
    std::string out;
    for (unsigned char c : text) {
        if (plain(c)) {
            out += static_cast<char>(c);
            continue;
        }
        // Room for the percent sign, two digits and the closing null.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
    }
    return out;
}

// Capital digits only, as encode writes them; lower case gives -1 and makes decode fail.
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The reverse of encode. On failure out may hold the part decoded so far, so callers must not use
// it.
bool decode(std::string_view field, std::string &out) {
    out.clear();
    if (field == "-") return true;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '%') {
            if (!plain(static_cast<unsigned char>(c))) return false;
            out += c;
            continue;
        }
        // Two digits must follow the sign. In "a%2" the sign is at 1 and 1 + 2 reaches the size 3,
        // so it is refused; "a%20" has size 4 and passes.
        if (i + 2 >= field.size()) return false;
        const int hi = hex(field[i + 1]), lo = hex(field[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool number(std::string_view field, std::int64_t &out) {
    // Fifteen characters cannot overflow 64 bits. Leading zeros are allowed, which history_file_id
    // depends on for its padded names.
    if (field.empty() || field.size() > 15) return false;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), out);
    // The whole field must be consumed, so "12x" fails, although out has been written by then.
    return ec == std::errc{} && end == field.data() + field.size() && out >= 0 &&
           out <= kMaxNumber && field.front() != '+';
}

// Splits at every single blank, so two blanks in a row give an empty word: "id  7" has three words
// and fails the count checks in parse_history. The words are views into the line and live only as
// long as its text.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // With "<=" a blank at the end of the line still yields a last empty word, and an empty line
    // yields one empty word.
    while (at <= line.size()) {
        const std::size_t sp = line.find(' ', at);
        const std::size_t stop = sp == std::string_view::npos ? line.size() : sp;
        out.push_back(line.substr(at, stop - at));
        if (sp == std::string_view::npos) break;
        at = sp + 1;
    }
    return out;
}

bool one_of(std::string_view v, std::initializer_list<std::string_view> set) {
    for (std::string_view s : set)
        if (v == s) return true;
    return false;
}

// Reads the record line by line; keys come in their fixed order.
class reader {
  public:
    explicit reader(std::string_view text) : text_(text) {}
    // Returns false both at the end of the text and for a last line without its newline; w is left
    // unchanged then.
    bool next(std::vector<std::string_view> &w) {
        if (at_ >= text_.size()) return false;
        const std::size_t nl = text_.find('\n', at_);
        if (nl == std::string_view::npos) return false; // a line cut short
        w = words(text_.substr(at_, nl - at_));
        at_ = nl + 1;
        return true;
    }
    bool at_end() const { return at_ == text_.size(); }

  private:
    std::string_view text_;
    std::size_t at_ = 0;
};

// Always false, so that a caller can set the reason and return in one statement.
bool fail(std::string &why, const char *what) {
    why = what;
    return false;
}

} // namespace

// The order of lines here is the order parse_history demands. The result, action and reasons are
// written unencoded, so they must be words from the sets checked there; anything else makes a
// record that cannot be read back.
std::string format_history(const history_record &r) {
    std::string out = std::string(kMagic) + "\n";
    out += "id " + std::to_string(r.id) + "\n";
    out += "start " + std::to_string(r.start) + "\n";
    out += "end " + std::to_string(r.end) + "\n";
    out += "user " + encode(r.user) + " " + std::to_string(r.uid) + "\n";
    // A negative for_uid means there is no such user, and the line is left out; the parser then
    // skips it too.
    if (r.for_uid >= 0) out += "for " + encode(r.for_user) + " " + std::to_string(r.for_uid) + "\n";
    out += "command " + encode(r.command) + "\n";
    if (r.undoes > 0) out += "undoes " + std::to_string(r.undoes) + "\n";
    out += "result " + r.result + "\n";
    // Nine words, or eleven when before_reason is set. The parser tells the two forms apart by
    // that count alone.
    for (const history_package &p : r.packages)
        out +=
            "package " + p.action + " " + (p.done ? "done" : "pending") + " " + encode(p.name) +
            " " + encode(p.variant) + " " + encode(p.old_version) + " " + encode(p.new_version) +
            " " + p.reason + " " + encode(p.needed_by) +
            (p.before_reason.empty() ? "" : " " + p.before_reason + " " + encode(p.before_head)) +
            "\n";
    out += "end\n";
    return out;
}

// Clears r first, so nothing of an earlier record remains. On false r may be partly filled and why
// tells what was wrong; on success why is not touched.
bool parse_history(std::string_view text, history_record &r, std::string &why) {
    r = history_record{};
    reader in(text);
    std::vector<std::string_view> w;
    if (!in.next(w) || w.size() != 2 || w[0] != "zum-history" || w[1] != "1")
        return fail(why, "not a history record");
    // Each call consumes a line, so the calls below must stay in the order of the file.
    auto numbered = [&](const char *key, std::int64_t &v) {
        return in.next(w) && w.size() == 2 && w[0] == key && number(w[1], v);
    };
    // Zero is refused because history_file_id uses it for "no id".
    if (!numbered("id", r.id) || r.id == 0) return fail(why, "no valid id");
    if (!numbered("start", r.start) || !numbered("end", r.end))
        return fail(why, "no valid start and end time");
    if (!in.next(w) || w.size() != 3 || w[0] != "user" || !decode(w[1], r.user) ||
        !number(w[2], r.uid))
        return fail(why, "no valid user");
    // The "for" line is optional: a line is read ahead, and only if it is that one is another
    // fetched. Otherwise the same line goes on to the "command" check. "undoes" is handled alike.
    if (!in.next(w)) return fail(why, "cut short");
    if (w.size() == 3 && w[0] == "for") {
        if (!decode(w[1], r.for_user) || !number(w[2], r.for_uid))
            return fail(why, "no valid user behind pkexec or sudo");
        if (!in.next(w)) return fail(why, "cut short");
    }
    if (w.size() != 2 || w[0] != "command" || !decode(w[1], r.command))
        return fail(why, "no valid command");
    if (!in.next(w)) return fail(why, "cut short");
    if (w.size() == 2 && w[0] == "undoes") {
        if (!number(w[1], r.undoes) || r.undoes == 0) return fail(why, "no valid undone id");
        if (!in.next(w)) return fail(why, "cut short");
    }
    if (w.size() != 2 || w[0] != "result" || !one_of(w[1], {"complete", "failed", "interrupted"}))
        return fail(why, "no valid result");
    r.result = std::string(w[1]);
    for (;;) {
        if (!in.next(w)) return fail(why, "cut short");
        // The closing line is a single word, unlike the "end" line with the time. Without it the
        // record counts as cut short, however many packages were read.
        if (w.size() == 1 && w[0] == "end") break;
        history_package p;
        // Older records have no reason from before the change.
        if ((w.size() != 9 && w.size() != 11) || w[0] != "package" ||
            !one_of(w[1], {"install", "upgrade", "downgrade", "reinstall", "remove", "mark"}) ||
            !one_of(w[2], {"done", "pending"}) || !decode(w[3], p.name) || p.name.empty() ||
            !decode(w[4], p.variant) || !decode(w[5], p.old_version) ||
            !decode(w[6], p.new_version) || !one_of(w[7], {"requested", "dependency"}) ||
            !decode(w[8], p.needed_by))
            return fail(why, "a package line is not valid");
        if (w.size() == 11 &&
            (!one_of(w[9], {"requested", "dependency"}) || !decode(w[10], p.before_head)))
            return fail(why, "a package line is not valid");
        if (w.size() == 11) p.before_reason = std::string(w[9]);
        p.action = std::string(w[1]);
        p.done = w[2] == "done";
        p.reason = std::string(w[7]);
        r.packages.push_back(std::move(p));
    }
    if (!in.at_end()) return fail(why, "text after its end");
    return true;
}

// Pads to eight digits, so 42 gives "00000042.txt"; a longer id simply takes more digits.
std::string history_file_name(std::int64_t id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08lld.txt", static_cast<long long>(id));
    return buf;
}

std::int64_t history_file_id(std::string_view name) {
    if (!name.ends_with(".txt")) return 0;
    const std::string_view digits = name.substr(0, name.size() - 4);
    if (digits.size() < 8) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    std::int64_t id = 0;
    // Formatting the number again must give the same name, so each id has one file name.
    // "000000042.txt" reads as 42, which formats with eight digits, and is refused.
    if (!number(digits, id) || history_file_name(id) != name) return 0;
    return id;
}

} // namespace pz
