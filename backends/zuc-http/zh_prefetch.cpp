// Fetching several package files at once, ahead of a transaction: each into PATH.part,
// checked like a single fetch and tried on the next mirror when one fails, and renamed to
// PATH only when it is whole and its SHA-1 is right. Nothing half-fetched stays behind.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backends/common/note.h"
#include "backends/zuc-http/zh_internal.h"
#include "foundation/io.h"
#include "foundation/unique_fd.h"

namespace zuchttp {

namespace {

using zucbase::note;

struct multi_free {
    void operator()(CURLM *m) const noexcept { curl_multi_cleanup(m); }
};

class part_sink : public body_sink {
  public:
    part_sink(const zu::unique_fd &fd, package_check &check) : fd_(fd), check_(check) {}
    bool take(const char *data, std::size_t len) override {
        if (!check_.add(data, len)) {
            why = check_.too_long();
            return false;
        }
        if (!zu::write_all(fd_.get(), data, len)) {
            why = std::string("cannot write the package file: ") + std::strerror(errno);
            local = true;
            return false;
        }
        return true;
    }

  private:
    const zu::unique_fd &fd_;
    package_check &check_;
};

// One item while it is being fetched: its .part file and the transfer from one mirror.
struct job {
    explicit job(zuc_fetch &it) : item(it), part(std::string(it.path) + ".part"), check(*it.zui) {}
    job(const job &) = delete;
    job &operator=(const job &) = delete;

    zuc_fetch &item;
    std::string part;
    zu::unique_fd fd;
    std::size_t mirror = 0;
    package_check check;
    std::unique_ptr<part_sink> sink;
    easy_ptr easy;
    transfer t; // after easy: let go of the handle before it is cleaned up
};

class fetcher {
  public:
    fetcher(connection &conn, zuc_fetch *items, std::size_t n, std::size_t parallel,
            zuc_fetch_progress_fn progress, zuc_fetch_bytes_fn bytes, void *data)
        : conn_(conn), items_(items), n_(n), parallel_(parallel), progress_(progress),
          bytes_(bytes), data_(data), multi_(curl_multi_init()) {
        if (!multi_) throw std::bad_alloc();
        for (std::size_t i = 0; i < n_; ++i)
            if (items_[i].zui && items_[i].zui->file_size > 0)
                expected_ += items_[i].zui->file_size;
        // Room for every running job up front: adding one never fails once its file exists.
        active_.reserve(std::min(parallel_, n_));
    }
    ~fetcher() {
        // Left early (out of memory): what is still running is dropped, files and all.
        for (auto &j : active_) {
            curl_multi_remove_handle(multi_.get(), j->easy.get());
            drop_part(*j);
        }
    }
    fetcher(const fetcher &) = delete;
    fetcher &operator=(const fetcher &) = delete;

    void run() {
        for (;;) {
            while (active_.size() < parallel_ && next_ < n_) begin(items_[next_++]);
            if (active_.empty()) break;
            int running = 0;
            const CURLMcode mc = curl_multi_perform(multi_.get(), &running);
            if (mc != CURLM_OK) {
                note(conn_.log, LOG_LVL_ERROR, "zuc-http: Fetching stopped: %s",
                     curl_multi_strerror(mc));
                abandon_all();
                continue;
            }
            drain();
            report_bytes();
            if (running > 0) curl_multi_poll(multi_.get(), nullptr, 0, 1000, nullptr);
        }
    }

  private:
    // The bytes of the finished files and of the transfers under way, when they grew.
    void report_bytes() {
        if (!bytes_) return;
        std::int64_t received = finished_bytes_;
        for (const auto &j : active_) {
            curl_off_t n = 0;
            if (curl_easy_getinfo(j->easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &n) == CURLE_OK && n > 0)
                received += static_cast<std::int64_t>(n);
        }
        if (received == reported_) return;
        reported_ = received;
        const zuc_fetch *item = active_.empty() ? last_ended_ : &active_.front()->item;
        if (item) bytes_(data_, item, received, expected_);
    }

    void finish(zuc_fetch &item, bool ok) {
        item.status = ok ? 0 : -1;
        if (ok && item.zui && item.zui->file_size > 0) finished_bytes_ += item.zui->file_size;
        last_ended_ = &item;
        ++done_;
        if (progress_) progress_(data_, &item, done_, n_);
    }

    static void drop_part(job &j) {
        j.fd.reset();
        ::unlink(j.part.c_str());
    }

    void fail(job &j) {
        drop_part(j);
        finish(j.item, false);
    }

    // A reason an item is not fetched at all, or "".
    std::string refusal(const zuc_fetch &item) {
        // The null tests come first because the next line builds a string from the path.
        if (!item.zui || !item.path || !*item.path) return "nothing to fetch or no place for it";
        // Two jobs for one path would share one .part file and overwrite each other. Paths stay in
        // seen_ for the whole run, so a repeat is refused even after the first has ended.
        if (!seen_.insert(item.path).second) return "its file is asked for twice";
        return unfetchable(*item.zui);
    }

    void begin(zuc_fetch &item) {
        item.status = -1;
        if (const std::string why = refusal(item); !why.empty()) {
            note(conn_.log, LOG_LVL_ERROR, "zuc-http: %s cannot be fetched: %s",
                 item.zui ? zuk_puname(item.zui) : "(none)", why.c_str());
            finish(item, false);
            return;
        }
        auto j = std::make_unique<job>(item);
        j->sink = std::make_unique<part_sink>(j->fd, j->check);
        j->easy.reset(curl_easy_init());
        if (!j->easy) throw std::bad_alloc();
        j->t.easy = j->easy.get();
        // An old .part of an earlier attempt goes; a link planted there is not followed.
        if (::unlink(j->part.c_str()) != 0 && errno != ENOENT) {
            const int err = errno;
            note(conn_.log, LOG_LVL_ERROR, "zuc-http: Cannot remove %s: %s", j->part.c_str(),
                 std::strerror(err));
            finish(item, false);
            return;
        }
        j->fd.reset(
            ::open(j->part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!j->fd) {
            const int err = errno;
            note(conn_.log, LOG_LVL_ERROR, "zuc-http: Cannot create %s: %s", j->part.c_str(),
                 std::strerror(err));
            finish(item, false);
            return;
        }
        active_.push_back(std::move(j));
        start(*active_.back());
    }

    // Starts the transfer of j from its current mirror, or on failure goes on to the next.
    void start(job &j) {
        // The position is kept in the job, so a later call goes on where the last one stopped.
        // With 3 mirrors, a failure of mirror 2 makes it 3, the loop is skipped and the job is
        // given up.
        for (; j.mirror < conn_.set.mirrors.size(); ++j.mirror) {
            const mirror &m = conn_.set.mirrors[j.mirror];
            request_options opt;
            opt.max_size = j.item.zui->file_size;
            // prepare() resets the handle and with it CURLOPT_PRIVATE, so the job pointer that
            // drain() reads back is set again for each mirror.
            if (prepare(j.t, conn_.set, m, j.item.zui->rel_uri, *j.sink, opt) &&
                curl_easy_setopt(j.easy.get(), CURLOPT_PRIVATE, &j) == CURLE_OK &&
                curl_multi_add_handle(multi_.get(), j.easy.get()) == CURLM_OK)
                return;
            note(conn_.log, LOG_LVL_WARNING, "zuc-http: %s: %s", j.t.shown.c_str(),
                 printable(j.t.error).c_str());
        }
        give_up(j);
    }

    void give_up(job &j) {
        note(conn_.log, LOG_LVL_ERROR, "zuc-http: %s could not be fetched from any mirror",
             zuk_puname(j.item.zui));
        retire(j, false);
    }

    // Ends j: in place (renamed) when ok, else its .part removed.
    void retire(job &j, bool ok) {
        if (!ok)
            fail(j);
        else
            finish(j.item, true);
        // Destroys the job, so j must not be touched after retire() returns. The job's handle must
        // already be out of multi_ by then.
        std::erase_if(active_, [&](const std::unique_ptr<job> &p) { return p.get() == &j; });
    }

    // Moves the whole, checked file into place; false after an error.
    bool place(job &j) {
        if (!j.fd.close() || std::rename(j.part.c_str(), j.item.path) != 0) {
            const int err = errno;
            note(conn_.log, LOG_LVL_ERROR, "zuc-http: Cannot put %s in place: %s", j.item.path,
                 std::strerror(err));
            return false;
        }
        return true;
    }

    void ended(job &j, CURLcode result) {
        curl_multi_remove_handle(multi_.get(), j.easy.get());
        std::string why = outcome(j.t, result);
        if (why.empty()) why = j.check.verdict();
        if (why.empty()) {
            note(conn_.log, LOG_LVL_DEBUG, "zuc-http: %s fetched from %s", j.item.path,
                 j.t.shown.c_str());
            retire(j, place(j));
            return;
        }
        note(conn_.log, LOG_LVL_WARNING, "zuc-http: %s: %s", j.t.shown.c_str(), why.c_str());
        if (j.sink->local) {
            note(conn_.log, LOG_LVL_ERROR, "zuc-http: %s could not be written", j.item.path);
            retire(j, false);
            return;
        }
        // The next mirror starts from an empty file.
        if (::ftruncate(j.fd.get(), 0) != 0 || ::lseek(j.fd.get(), 0, SEEK_SET) != 0) {
            const int err = errno;
            note(conn_.log, LOG_LVL_ERROR, "zuc-http: Cannot empty %s: %s", j.part.c_str(),
                 std::strerror(err));
            retire(j, false);
            return;
        }
        j.check.reset();
        j.sink->why.clear();
        ++j.mirror;
        start(j);
    }

    void drain() {
        int left = 0;
        while (CURLMsg *msg = curl_multi_info_read(multi_.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            char *priv = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            // Copied out first, because ended() removes the handle from multi_ and msg is not
            // valid after that.
            const CURLcode result = msg->data.result;
            ended(*reinterpret_cast<job *>(priv), result);
        }
    }

    void abandon_all() {
        while (!active_.empty()) {
            // Taken from the back until none is left, since retire() erases from active_ and would
            // upset an iterator over it.
            job &j = *active_.back();
            curl_multi_remove_handle(multi_.get(), j.easy.get());
            retire(j, false);
        }
    }

    connection &conn_;
    zuc_fetch *items_;
    std::size_t n_;
    std::size_t parallel_;
    zuc_fetch_progress_fn progress_;
    zuc_fetch_bytes_fn bytes_;
    void *data_;
    std::int64_t expected_ = 0;
    std::int64_t finished_bytes_ = 0;
    std::int64_t reported_ = 0;
    const zuc_fetch *last_ended_ = nullptr; // names the bytes once nothing is under way
    std::unique_ptr<CURLM, multi_free> multi_;
    // Held by pointer so that a job keeps its address when others are erased: its sink refers to
    // its members and libcurl holds pointers into it.
    std::vector<std::unique_ptr<job>> active_;
    std::unordered_set<std::string> seen_;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
};

} // namespace

int prefetch(connection &conn, zuc_fetch *items, std::size_t n, int parallel,
             zuc_fetch_progress_fn progress, zuc_fetch_bytes_fn bytes, void *data) {
    for (std::size_t i = 0; i < n; ++i) items[i].status = -1;
    if (conn.set.mirrors.empty()) {
        note(conn.log, LOG_LVL_ERROR, "zuc-http: No mirrors configured (zuc_urls)");
        for (std::size_t i = 0; i < n; ++i)
            if (progress) progress(data, &items[i], i + 1, n);
        return static_cast<int>(n);
    }
    {
        fetcher f(conn, items, n, parallel < 1 ? 1 : static_cast<std::size_t>(parallel), progress,
                  bytes, data);
        f.run();
    }
    int failed = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (items[i].status != 0) ++failed;
    return failed;
}

} // namespace zuchttp
