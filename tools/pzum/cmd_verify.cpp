// verify: an installed package's files checked against the hashes recorded when it was
// installed. The check logs each difference as an error and returns only the count of
// configuration problems, so the errors it logs are counted too, through a log file that
// lives in memory for the length of the check.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/chkhash.h"
#include "foundation/io.h"
#include "foundation/log.h"
#include "foundation/unique_fd.h"
#include "tools/pzum/pzum.h"
#include "ui/zumui.h"

namespace pz {

namespace {

// Counts the ERROR lines logged while it lives (-1 when it cannot count).
class error_counter {
  public:
    error_counter() {
        if (!llog) return;
        fd_.reset(::memfd_create("pzum-verify", MFD_CLOEXEC));
        if (!fd_) return;
        saved_mask_ = llog->file_mask;
        saved_on_ = llog->file_on;
        const std::string path = "/proc/self/fd/" + std::to_string(fd_.get());
        active_ = true;
        if (log_file_new(llog, path.c_str()) == 1)
            llog->file_mask = LOG_LVL_ERROR;
        else
            restore();
    }
    ~error_counter() { restore(); }
    error_counter(const error_counter &) = delete;
    error_counter &operator=(const error_counter &) = delete;

    int count() {
        if (!active_) return -1;
        restore();
        // The log wrote through a descriptor of its own; this one still reads from the start.
        std::string all;
        if (::lseek(fd_.get(), 0, SEEK_SET) != 0 || !zu::read_all(fd_.get(), all)) return -1;
        int lines = 0;
        // Every message line of the file starts with its time stamp and level.
        for (std::size_t pos = all.find("[ERROR] "); pos != std::string::npos;
             pos = all.find("[ERROR] ", pos + 1))
            ++lines;
        return lines;
    }

  private:
    void restore() {
        if (!active_ || !llog) return;
        llog->file_on = saved_on_;
        llog->file_mask = saved_mask_;
        active_ = false;
    }
    zu::unique_fd fd_;
    int saved_mask_ = 0;
    int saved_on_ = 0;
    bool active_ = false;
};

} // namespace

int cmd_verify(session &s, const command_line &cl) {
    cl.only_options({});
    text_only(s.opts(), "verify");
    if (cl.operands.size() != 1) throw usage_error{"verify: give one NAME"};
    const std::string &name = cl.operands[0];
    int rc = s.start(false);
    if (rc == kOk) rc = s.ui();
    if (rc != kOk) return rc;
    if (!is_installed(s, name)) {
        complain("%s is not installed", name.c_str());
        return kFailed;
    }
    int conf_problems;
    int errors;
    {
        error_counter counter;
        conf_problems = zum_chkhash(s.handle(), name.c_str(), s.verbose() ? 1 : 0);
        errors = counter.count();
    }
    if (zumui->text && *zumui->text) zumui_write(zumui, zumui->text);
    if (conf_problems < 0) {
        complain("%s cannot be verified: its hash lists cannot be read", name.c_str());
        return kFailed;
    }
    if (errors < 0) errors = 0;
    const int problems = errors > conf_problems ? errors : conf_problems;
    if (problems > 0) {
        complain("%s: %d file%s differ from what was installed", name.c_str(), problems,
                 problems == 1 ? "" : "s");
        return kFailed;
    }
    status("%s verified", name.c_str());
    return kOk;
}

} // namespace pz
