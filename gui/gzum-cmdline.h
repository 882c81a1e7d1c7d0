// Pieces of the privileged command's command lines shared by the synchronous and the
// asynchronous runs. Front-end internal.
#ifndef GZUM_GUI_GZUM_CMDLINE_H
#define GZUM_GUI_GZUM_CMDLINE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace gz {

// What stands before the names, so that a name beginning with "-" is never an option.
inline constexpr std::string_view kEndOfOptions = "--";

// raw as one literal shell word.
std::string shell_quoted(std::string_view raw);

// The command's path as the first word: as it is when the shell reads it literally, else
// quoted (so the usual paths show in messages exactly as configured).
std::string program_word();

// A command line whose limits count the raw text of names and values, not their quoting:
// whatever goes past the capacity is cut off, and a quoted part cut to nothing is left out.
class command_line {
  public:
    explicit command_line(std::size_t capacity) : room_(capacity) {}

    void literal(std::string_view text);
    void quoted(std::string_view raw);
    // " -o version=V,variant=W" with the parts present (each cut to cut characters);
    // nothing when both are absent or empty. Whether anything was added.
    bool version_option(const char *version, const char *variant, std::size_t cut);

    std::size_t room() const { return room_; }
    const std::string &text() const { return text_; }

  private:
    std::string text_;
    std::size_t room_;
};

} // namespace gz

#endif
