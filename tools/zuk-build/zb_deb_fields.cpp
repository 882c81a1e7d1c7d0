/*
 * Maps single control fields to the values of a package description, working on views of the text
 * it is given. A mapped result carries either a value or an error text. Dependencies are cut at
 * commas, then at '|', and each piece goes through parse_one; versions are checked part by part
 * and then rewritten as a whole. The functions share no state and may be called in any order.
 */
#include "tools/zuk-build/zb_deb_fields.h"

#include <algorithm>
#include <utility>

namespace zb::deb {

namespace {

bool digit(char c) {
    return c >= '0' && c <= '9';
}
bool lower_alnum(char c) {
    return digit(c) || (c >= 'a' && c <= 'z');
}
bool alnum(char c) {
    return lower_alnum(c) || (c >= 'A' && c <= 'Z');
}
// The line feed counts as a blank here because parse_control joins continuation lines with it, so
// a Depends value folded over several lines still trims to plain names.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The pieces of s between separators.
std::vector<std::string_view> split(std::string_view s, char sep) {
    // There is at least one piece, even for an empty s, and empty pieces are kept: "a,,b" gives a,
    // an empty one and b.
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t at = s.find(sep);
        out.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return out;
        s.remove_prefix(at + 1);
    }
}

// Cuts a bracketed part ("(...)", "[...]", "<...>") off the front of rest; false when it
// does not close.
bool take_bracket(std::string_view &rest, char open, char close, std::string_view &inside) {
    // With "(>= 2.3) [amd64]" inside becomes ">= 2.3" and rest "[amd64]". On false, rest is left
    // as it was, which parse_one relies on to report the leftover.
    if (rest.empty() || rest.front() != open) return false;
    const std::size_t end = rest.find(close);
    if (end == std::string_view::npos) return false;
    inside = trim(rest.substr(1, end - 1));
    rest = trim(rest.substr(end + 1));
    return true;
}

struct one_dep {
    std::string name;
    std::string constraint; // the text in parentheses, when there is one
};

// name[:arch] [(op version)] [[archs]] [<profiles>...]
mapped<one_dep> parse_one(std::string_view text) {
    mapped<one_dep> r;
    std::string_view rest = trim(text);
    std::size_t n = 0;
    // A bracket or colon ends the name as a blank does, so "libc6(>= 2.3)" needs no space.
    while (n < rest.size() && !blank(rest[n]) && rest[n] != '(' && rest[n] != '[' &&
           rest[n] != '<' && rest[n] != ':')
        ++n;
    one_dep d;
    d.name = std::string(rest.substr(0, n));
    rest.remove_prefix(n);
    if (!valid_package_name(d.name)) {
        r.error = "\"" + std::string(trim(text)) + "\" does not name a package";
        return r;
    }
    if (!rest.empty() && rest.front() == ':') {
        // For "python3:any" rest is ":any" here and q runs from 1 to 4, which removes the whole
        // qualifier.
        std::size_t q = 1;
        while (q < rest.size() && lower_alnum(rest[q])) ++q;
        if (q == 1) {
            r.error = "\"" + std::string(trim(text)) + "\" has an empty architecture qualifier";
            return r;
        }
        rest.remove_prefix(q);
    }
    rest = trim(rest);
    std::string_view inside;
    if (!rest.empty() && rest.front() == '(') {
        if (!take_bracket(rest, '(', ')', inside) || inside.empty()) {
            r.error = "\"" + std::string(trim(text)) + "\" has a broken version constraint";
            return r;
        }
        d.constraint = std::string(inside);
    }
    // These parts are read only to be dropped. An unclosed one stops the loop with rest not empty,
    // so the next test refuses the text.
    while (!rest.empty() && (rest.front() == '[' || rest.front() == '<'))
        if (!take_bracket(rest, rest.front(), rest.front() == '[' ? ']' : '>', inside)) break;
    if (!rest.empty()) {
        r.error = "\"" + std::string(trim(text)) + "\" is not a dependency";
        return r;
    }
    r.ok = std::move(d);
    return r;
}

} // namespace

// No '/' can pass and the first character is a letter or digit, so a valid name can serve as one
// path component, as stage() uses it.
bool valid_package_name(std::string_view name) {
    if (name.size() < 2 || !lower_alnum(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return lower_alnum(c) || c == '+' || c == '-' || c == '.'; });
}

mapped<std::string> version_here(std::string_view v) {
    mapped<std::string> r;
    const auto fail = [&](const char *why) {
        r.error = "the version \"" + std::string(v) + "\" " + why;
        return r;
    };
    if (v.empty()) return fail("is empty");
    for (char c : v)
        if (!alnum(c) && c != '.' && c != '+' && c != '~' && c != '-' && c != ':')
            return fail("holds a character a Debian version cannot hold");
    std::string_view upstream = v;
    if (const std::size_t colon = v.find(':'); colon != std::string_view::npos) {
        const std::string_view epoch = v.substr(0, colon);
        if (epoch.empty() || !std::all_of(epoch.begin(), epoch.end(), digit))
            return fail("has an epoch that is not a number");
        upstream = v.substr(colon + 1);
    }
    // The last dash begins the revision: in "1.0-rc1-2" it is 2 and the upstream part is 1.0-rc1.
    // The parts are cut only to be checked; the result is made from v.
    if (const std::size_t dash = upstream.rfind('-'); dash != std::string_view::npos) {
        if (dash + 1 == upstream.size()) return fail("has an empty revision");
        upstream = upstream.substr(0, dash);
    }
    if (upstream.empty()) return fail("has no upstream version");
    std::string here(v);
    std::replace(here.begin(), here.end(), ':', '_');
    r.ok = std::move(here);
    return r;
}

std::string version_from_here(std::string_view here) {
    std::string v(here);
    std::replace(v.begin(), v.end(), '_', ':');
    return v;
}

std::optional<std::string> arch_here(std::string_view debian) {
    static constexpr std::pair<std::string_view, std::string_view> kArchs[] = {
        {"amd64", "x86_64"}, {"arm64", "aarch64"},       {"armhf", "armv7"},
        {"i386", "i686"},    {"riscv64", "riscv64"},     {"ppc64el", "ppc64le"},
        {"s390x", "s390x"},  {"loong64", "loongarch64"}, {"all", "any"}};
    for (const auto &[deb, here] : kArchs)
        if (deb == debian) return std::string(here);
    return std::nullopt;
}

mapped<depends_result> depends_here(std::string_view value) {
    mapped<depends_result> r;
    depends_result out;
    for (std::string_view item : split(value, ',')) {
        if (trim(item).empty()) continue;
        const std::vector<std::string_view> alts = split(item, '|');
        mapped<one_dep> first;
        // Each alternative is parsed although the first alone is kept, so a broken later one still
        // makes the whole value an error.
        for (std::string_view alt : alts) {
            mapped<one_dep> d = parse_one(alt);
            if (!d.ok) {
                r.error = d.error;
                return r;
            }
            if (!first.ok) first = std::move(d);
        }
        // first is set here: split gives at least one alternative, and a failed parse has already
        // returned.
        one_dep &d = *first.ok;
        if (alts.size() > 1)
            out.warnings.push_back("of the alternatives \"" + std::string(trim(item)) + "\" only " +
                                   d.name + " is kept");
        if (!d.constraint.empty())
            out.warnings.push_back("the version constraint (" + d.constraint + ") of " + d.name +
                                   " is dropped");
        // With "a (>= 1), a (<< 2)" the name a is listed once, with a warning for each constraint.
        if (std::find(out.names.begin(), out.names.end(), d.name) == out.names.end())
            out.names.push_back(std::move(d.name));
    }
    r.ok = std::move(out);
    return r;
}

description_text description_here(std::string_view value) {
    description_text d;
    const std::size_t nl = value.find('\n');
    d.synopsis = std::string(trim(value.substr(0, nl)));
    d.whole = d.synopsis;
    if (nl == std::string_view::npos) return d;
    for (std::string_view line : split(value.substr(nl + 1), '\n')) {
        // One blank goes and further indentation stays. "short\n one\n .\n  two" gives the whole
        // text "short\none\n\n two".
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        d.whole += '\n';
        if (line != ".") d.whole += line;
    }
    return d;
}

} // namespace zb::deb
