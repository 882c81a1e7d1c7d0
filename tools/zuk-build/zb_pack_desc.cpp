// The description of a package: info/desc.txt of the tree, completed and overridden by
// the options, checked the way the engine will read it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/zum.h"
#include "foundation/handles.h"
#include "foundation/io.h"
#include "ldif/ldif.h"
#include "tools/zuk-build/zb_pack.h"
#include "tools/zuk-build/zb_pack_internal.h"

namespace zb {

namespace {

using detail::fd_owner;

// Attributes the builder computes, or that belong to catalogue entries and installed
// packages: whatever desc.txt says about them is dropped.
constexpr const char *kComputed[] = {
    "ezumVersion",  "ezukDataSize",    "ezukRsaSigSubj",  "ezukRsaSigData",  "ezukRsaSha256SigData",
    "ezukFileSize", "ezukFileHash",    "ezukAbsoluteURI", "ezukRelativeURI", "ezukSignature",
    "ezukUid",      "ezukInstallTime", "ezukInstallType", "ezukInstallHead", "ezukUpdateTime",
    "dn",           "version"};

// Produces the attributes of a package description and their LDIF text. describe loads
// info/desc.txt through read_desc, and parse_desc sorts its lines into the known package fields,
// computed attributes to drop, and extras to carry along. Fields given by the caller then replace
// those from the file, and the merged values are checked before they are emitted in a fixed order
// with the extras at the end. ldif_text is a separate last step that encodes such a list, with or
// without signature attributes. Problems are reported by throwing error, so a returned list has
// passed the checks.
struct parsed {
    package_fields fields;
    attributes extras; // kept in their order after the package's own attributes
};

// The attribute's name without options such as ";binary".
std::string_view base_name(std::string_view name) {
    // Without a ';' find returns npos and substr keeps the whole name; "ezukRsaSigData;binary"
    // becomes "ezukRsaSigData".
    return name.substr(0, name.find(';'));
}

// Ignores case and options, so "EZUKNAME;x" matches ezukName. The lengths must be compared first:
// strncasecmp looks at no more than the length of what, so "ezukNameExtra" would match as well,
// and a shorter view could be read past its end.
bool named(std::string_view name, const char *what) {
    return base_name(name).size() == std::strlen(what) &&
           strncasecmp(name.data(), what, std::strlen(what)) == 0;
}

// The content of dir/info/desc.txt, or nothing when the tree has none; no symbolic link
// is followed on the way.
std::optional<std::string> read_desc(const std::string &dir) {
    fd_owner root(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) throw error("cannot open " + dir + ": " + std::strerror(errno));
    // The tree is opened step by step because O_NOFOLLOW guards just the last component of a path;
    // a single open of info/desc.txt would follow a link at info.
    fd_owner info(openat(root.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!info) {
        if (errno == ENOENT) return std::nullopt;
        throw error("cannot open " + dir + "/info: " + std::strerror(errno));
    }
    // O_NONBLOCK keeps the open from waiting for a writer when desc.txt is a FIFO; the regular
    // file test below then refuses it.
    fd_owner fd(openat(info.get(), "desc.txt", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) return std::nullopt;
        throw error("cannot open " + dir + "/info/desc.txt: " + std::strerror(errno));
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw error(dir + "/info/desc.txt is not a regular file");
    // Tested before the buffer is allocated, so a huge file costs no memory. 99999 bytes are
    // accepted here, though the finished header must still fit the same limit.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxDescription)
        throw error(dir + "/info/desc.txt is larger than a package description can be");
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    // A file that shrank after fstat gives a short count and is refused instead of being padded
    // with NUL bytes.
    if (zu::read_all(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw error("cannot read " + dir + "/info/desc.txt");
    return text;
}

// A second occurrence is an error even with the same or an empty value, because a field counts as
// taken once it has been set.
void set_once(std::optional<std::string> &field, const char *name, std::string value) {
    if (field) throw error(std::string("info/desc.txt names ") + name + " more than once");
    field = std::move(value);
}

// The attributes of the first entry of text, as the engine's record parser sees them.
parsed parse_desc(const std::string &text) {
    // LDIF can name a URL in place of a value ("name:< ..."). The whole text is tested before
    // ldif_parse sees any of it, so a description cannot pull other files into the package.
    if (ldif_refers_to_files(text.c_str(), static_cast<long>(text.size())))
        throw error("info/desc.txt takes a value from a file; write the value itself");
    parsed out;
    const char *pos = text.c_str();
    long left = static_cast<long>(text.size());
    while (left > 0) {
        char *raw_name = nullptr;
        char *raw_value = nullptr;
        std::size_t vlen = 0;
        int binary = 0;
        const char *next = ldif_parse(pos, left, &raw_name, &raw_value, &vlen, &binary);
        // Both strings are owned before the result is tested, so the throw, the break and each
        // continue below release them.
        zu::unique_str name_owner(raw_name);
        zu::unique_str value_owner(raw_value);
        if (!next || !raw_name || !raw_value) throw error("info/desc.txt is not valid LDIF");
        const auto span = static_cast<std::size_t>(next - pos);
        // A line without a name and a colon is the empty line that ends the entry.
        if (!*raw_name && !std::memchr(pos, ':', span)) break;
        // Must happen before the continue statements below, or a skipped attribute would be parsed
        // again forever.
        left -= static_cast<long>(span);
        pos = next;

        const std::string name(raw_name);
        // Built with the explicit length, since a decoded value may contain NUL bytes that would
        // cut a C string short.
        std::string value(raw_value, vlen);
        if (name == "#") continue;
        bool computed = false;
        for (const char *c : kComputed) computed = computed || named(name, c);
        if (computed) continue;
        const bool text_value = value.find('\0') == std::string::npos;
        package_fields &f = out.fields;
        // The one known attribute that may repeat, so it is gathered in file order and does not go
        // through set_once.
        if (named(name, "ezukDependency")) {
            if (!f.depends) f.depends.emplace();
            f.depends->push_back(std::move(value));
            continue;
        }
        std::optional<std::string> *slot = nullptr;
        if (named(name, "ezukName")) slot = &f.name;
        if (named(name, "ezukVersion")) slot = &f.version;
        if (named(name, "ezukVariant")) slot = &f.variant;
        if (named(name, "ezukArchitecture")) slot = &f.arch;
        if (named(name, "ezukCreator")) slot = &f.creator;
        if (named(name, "ezukDescription")) slot = &f.description;
        if (slot) {
            if (!text_value) throw error("info/desc.txt: " + name + " holds a NUL byte");
            set_once(*slot, raw_name, std::move(value));
        } else {
            // Keeps the name as written, options included. A value with a NUL byte is marked
            // binary even if the parser did not say so, because ldif_text refuses such a byte in a
            // plain value.
            out.extras.push_back({name, std::move(value), binary != 0 || !text_value});
        }
    }
    return out;
}

// Names, versions and variants name directories and files of the inventory.
void check_token(const std::string &value, const char *what) {
    // Accepts the bytes 0x21 to 0x7e except '/': "1.0-2" passes, "my app" fails at the blank 0x20.
    // "." and ".." consist of allowed characters but would name a directory itself or its parent,
    // so they are excluded by hand.
    bool ok = !value.empty() && value != "." && value != "..";
    for (unsigned char c : value) ok = ok && c > 0x20 && c < 0x7f && c != '/';
    if (!ok)
        throw error(std::string("the ") + what + " \"" + value +
                    "\" must be printable ASCII without blanks or '/'");
}

// Looser than check_token: blanks, line breaks and non-ASCII text are allowed. Values from the
// options have not been through parse_desc, so the NUL test is needed here again.
void check_text(const std::string &value, const char *what) {
    if (value.find('\0') != std::string::npos)
        throw error(std::string("the ") + what + " holds a NUL byte");
}

std::string required(const std::optional<std::string> &value, const char *what, const char *option,
                     const char *attr) {
    // An empty value counts as missing, so an option given as "" hides the value of desc.txt and
    // then fails here.
    if (!value || value->empty())
        throw error(std::string("the package has no ") + what + ": give " + option + " or " + attr +
                    " in info/desc.txt");
    return *value;
}

} // namespace

attributes describe(const std::string &dir, const package_fields &given, int format,
                    std::uint64_t data_size) {
    if (format != 1 && format != 2) throw error("the format must be 1 or 2");
    parsed desc;
    if (std::optional<std::string> text = read_desc(dir)) desc = parse_desc(*text);
    package_fields &f = desc.fields;
    // A field that is set wins even when it is empty: a variant of "" removes the one from
    // desc.txt, and an empty depends list removes all its dependencies. Lists are replaced as a
    // whole, not joined.
    if (given.name) f.name = given.name;
    if (given.version) f.version = given.version;
    if (given.arch) f.arch = given.arch;
    if (given.variant) f.variant = given.variant;
    if (given.description) f.description = given.description;
    if (given.creator) f.creator = given.creator;
    if (given.depends) f.depends = given.depends;

    const std::string name = required(f.name, "name", "--name", "ezukName");
    const std::string version = required(f.version, "version", "--version", "ezukVersion");
    const std::string arch = required(f.arch, "architecture", "--arch", "ezukArchitecture");
    const std::string description =
        required(f.description, "description", "--description", "ezukDescription");
    check_token(name, "name");
    // pzum would take a name beginning with '-' for an option.
    if (name.front() == '-') throw error("the name \"" + name + "\" must not begin with '-'");
    check_token(version, "version");
    if (zum_arch_getid(arch.c_str()) == ZUM_ARCH_UNKNOWN)
        throw error("unknown architecture \"" + arch + "\"");
    check_text(description, "description");

    attributes out;
    // The computed attributes cannot appear twice, as parse_desc dropped the file's own
    // ezumVersion and ezukDataSize.
    out.push_back({"ezumVersion", format == 1 ? "1.0" : "2.0"});
    out.push_back({"ezukName", name});
    // The default variant is expressed by leaving the attribute out, so an empty value is not an
    // error as it is for the name.
    if (f.variant && !f.variant->empty()) {
        check_token(*f.variant, "variant");
        out.push_back({"ezukVariant", *f.variant});
    }
    out.push_back({"ezukVersion", version});
    out.push_back({"ezukArchitecture", arch});
    if (f.creator && !f.creator->empty()) {
        check_text(*f.creator, "creator");
        out.push_back({"ezukCreator", *f.creator});
    }
    out.push_back({"ezukDescription", description});
    if (f.depends)
        for (const std::string &dep : *f.depends) {
            check_token(dep, "dependency");
            out.push_back({"ezukDependency", dep});
        }
    out.push_back({"ezukDataSize", std::to_string(data_size)});
    for (attribute &extra : desc.extras) out.push_back(std::move(extra));
    return out;
}

// Appends one attribute after another to a single malloc buffer, with len tracking its used
// length. An empty list leaves buf null and gives an empty string.
std::string ldif_text(const attributes &attrs) {
    char *buf = nullptr;
    std::size_t len = 0;
    for (const attribute &a : attrs) {
        if (!a.binary && a.value.find('\0') != std::string::npos)
            throw error("the value of " + a.name + " holds a NUL byte");
        // The value's size is passed along, so binary values with NUL bytes are written in full.
        // The buffer may move as it grows, so the returned pointer has to replace buf before the
        // next round.
        char *grown = ldif_write(buf, &len, a.name.c_str(), a.value.c_str(), a.value.size(),
                                 a.binary ? LDIF_BINARY : LDIF_PLAIN);
        if (!grown) {
            std::free(buf);
            throw error("cannot write the attribute " + a.name);
        }
        buf = grown;
    }
    // Takes over the finished buffer before the copy, so it is freed even if building the string
    // throws.
    zu::unique_str owner(buf);
    return buf ? std::string(buf, len) : std::string();
}

} // namespace zb
