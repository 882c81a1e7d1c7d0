// The payload of a package file as the cpio reader sees it: decompressed here, and each
// entry header looked at before the reader gets it, so that a header claiming a name or
// data larger than the package file could ever hold is refused before libarchive reserves
// memory for it (it reserves a name, and the target of a link, whole before reading it).
#ifndef ZUM_ENGINE_PACKAGE_FILE_PAYLOAD_STREAM_H
#define ZUM_ENGINE_PACKAGE_FILE_PAYLOAD_STREAM_H

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include <archive.h>

namespace zu::zuf {

// Follows the entry headers of a newc cpio stream (the form packages are written in, and
// the only one whose headers claim names of up to 4 GiB) fed to it in pieces, the whole
// stream being at most `most` bytes long.
class cpio_claims {
  public:
    // Looks at the next piece; false (with the reason in why) when an entry header claims
    // more than the stream can still hold after it, or a header is not where the entry
    // before it ends (libarchive would search on for one). A stream that does not begin
    // with a newc header is passed over.
    bool look(const unsigned char *p, std::size_t n, std::uint64_t most);
    const std::string &why() const { return why_; }

  private:
    bool header_done(std::uint64_t most);
    bool refuse_here(std::uint64_t at);
    std::uint64_t passed_ = 0;    // bytes looked at so far
    std::uint64_t skip_ = 0;      // bytes of name and data before the next header
    std::string head_;            // a header read so far
    std::string name_;            // the start of the last entry's name
    std::size_t name_wanted_ = 0; // how much of it tells a trailer
    bool trailer_ = false;        // the last entry ends the archive
    bool ended_ = false;          // past the last entry: nothing more is an entry
    std::string why_;
};

// Opens in (a cpio reader without filters, as payload_reader makes it) on the payload at
// the position of fp, decompressing it here. ARCHIVE_OK or libarchive's error code.
int open_payload(archive *in, FILE *fp);

} // namespace zu::zuf

#endif
