// The checks on a backend module's file made before dlopen.
#include "engine/catalogue/module_file.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/unique_fd.h"

namespace zu::catalogue {

namespace {

// Repeats pread because one call may deliver fewer bytes than asked for, and returns true only
// once all n bytes are in out. End of file (0) counts as failure just like an error, so a file
// that shrinks after its size was taken is reported rather than half read.
bool read_at(int fd, void *out, std::size_t n, std::uint64_t at) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got =
            ::pread(fd, static_cast<char *>(out) + done, n - done, static_cast<off_t>(at + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Whether count entries of size bytes from offset fit within a file of file_size bytes.
bool table_fits(std::uint64_t offset, std::uint64_t count, std::uint64_t size,
                std::uint64_t file_size) {
    // Must come first: it keeps the subtraction below from wrapping around.
    if (offset > file_size) return false;
    // Divides instead of multiplying so that a huge count cannot overflow. With file_size 1000,
    // offset 64 and size 56, 936 / 56 gives 16, so 16 entries fit and 17 do not.
    return count == 0 || size == 0 || count <= (file_size - offset) / size;
}

// The two ELF classes share field names but not widths, so the caller picks the struct pair. Each
// check relies on those before it: the table is read only after its entry size and extent are
// known to be good.
template <typename Ehdr, typename Phdr>
std::optional<std::string> check_layout(int fd, std::uint64_t file_size) {
    Ehdr eh{};
    if (file_size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0))
        return std::string("truncated: shorter than its ELF header");
    if (eh.e_phnum == 0) return std::string("not a shared object: it has no program headers");
    if (eh.e_phentsize != sizeof(Phdr)) return std::string("not a shared object of this machine");
    if (!table_fits(eh.e_phoff, eh.e_phnum, eh.e_phentsize, file_size))
        return std::string("truncated: its program headers end past the end of the file");
    // An offset of 0 means the file has no section header table, which is allowed.
    if (eh.e_shoff != 0 && !table_fits(eh.e_shoff, eh.e_shnum, eh.e_shentsize, file_size))
        return std::string("truncated: its section headers end past the end of the file");
    std::vector<Phdr> ph(eh.e_phnum);
    if (!read_at(fd, ph.data(), ph.size() * sizeof(Phdr), eh.e_phoff))
        return std::string("truncated: its program headers cannot be read");
    for (const Phdr &p : ph) {
        if (p.p_type != PT_LOAD) continue;
        // Only the bytes stored in the file count. In a file of 4096 bytes, a segment at 4000 may
        // hold 96 bytes but not 97.
        if (p.p_offset > file_size || p.p_filesz > file_size - p.p_offset)
            return std::string("truncated: a loaded segment ends past the end of the file");
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> module_file_fault(const char *path) {
    // A file that is missing, a directory or no ELF object at all the loader refuses by
    // itself, with its own words.
    zu::unique_fd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, so the regular file check
    // below is reached.
    if (!fd) return std::nullopt;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::string(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned char ident[EI_NIDENT] = {};
    if (size < EI_NIDENT || !read_at(fd.get(), ident, sizeof ident, 0) ||
        std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    // The class byte decides which header layout the rest of the file is read with.
    switch (ident[EI_CLASS]) {
    case ELFCLASS64:
        return check_layout<Elf64_Ehdr, Elf64_Phdr>(fd.get(), size);
    case ELFCLASS32:
        return check_layout<Elf32_Ehdr, Elf32_Phdr>(fd.get(), size);
    default:
        return std::string("not an ELF object of a known class");
    }
}

} // namespace zu::catalogue
