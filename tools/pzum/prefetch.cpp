// Fetching the package files of a request ahead of its transactions, several at a time,
// when the catalogue backend can: the transactions then find every file in the stage area.
// A request whose files cannot all be had changes nothing. Downloading happens under the
// catalogue lock, before the inventory lock is taken.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fileops.h"
#include "engine/inventory.h"
#include "engine/zuc.h"
#include "foundation/log.h"
#include "tools/pzum/catalogue_lock.h"
#include "tools/pzum/pzum.h"

namespace pz {

namespace {

constexpr int kDefaultParallel = 4;
constexpr int kMaxParallel = 16;

// How many transfers at once: zuc_parallel, 1 to 16.
int parallel_of(ekva *conf) {
    const char *v = conf ? ekva_getval(conf, "zuc_parallel") : nullptr;
    if (!v) return kDefaultParallel;
    const std::string_view text(v);
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size() && n >= 1 && n <= kMaxParallel)
        return n;
    zlog(LOG_LVL_WARNING, "pzum: zuc_parallel %s is not a number from 1 to %d, %d is used", v,
         kMaxParallel, kDefaultParallel);
    return kDefaultParallel;
}

// One file to have in the stage area, with the strings the fetch item points to.
struct wanted {
    const zuk_info *zui;
    std::string puname;
    std::string path;
};

// The catalogue packages of the plans that the stage area lacks, each once: what the
// transactions' staging would fetch (the main package and every dependency that comes from
// the catalogue).
std::vector<wanted> missing_files(session &s, const std::vector<planned> &plans) {
    const char *area = s.handle()->dirs ? ekva_getval(s.handle()->dirs, "stagearea") : nullptr;
    std::vector<wanted> out;
    std::set<std::string, std::less<>> seen;
    auto add = [&](const zuk_info *zui) {
        const char *pu = zui ? zuk_puname(zui) : nullptr;
        if (!pu) return;
        wanted w{zui, pu, std::string(area ? area : "") + "/" + pu + ".zuk"};
        if (!seen.insert(w.path).second || zum_stage_have_zuk(w.path.c_str(), zui)) return;
        out.push_back(std::move(w));
    };
    for (const planned &p : plans) {
        if (!p.item || (p.action != 'I' && p.action != 'U' && p.action != 'R')) continue;
        const zut *item = p.item.get();
        if (item->source == ZUD_CATALOGUE) add(item->package);
        for (int i = 0; item->deps && i < item->ndeps && item->deps[i]; ++i)
            if (item->deps[i]->status == ZUD_CATALOGUE) add(item->deps[i]->package);
    }
    return out;
}

using clock = std::chrono::steady_clock;

// Lines about bytes come at most this often; the first as soon as bytes come, and the one
// that says all of them came.
constexpr auto kBytesLineEvery = std::chrono::milliseconds(500);

struct tally {
    const std::vector<wanted> *files = nullptr;
    const std::vector<zuc_fetch> *items = nullptr;
    std::size_t ok = 0;
    std::size_t ended = 0;
    std::int64_t bytes = 0;
    clock::time_point start = clock::now();
    std::optional<clock::time_point> last_line;
};

std::string pretty(double size) {
    char buf[ZUF_PRETTY_SIZE_LEN];
    return zum_zuf_pretty_size(buf, size);
}

const std::string &name_of(const tally &t, const zuc_fetch *item) {
    static const std::string unknown = "?";
    const std::size_t at = static_cast<std::size_t>(item - t.items->data());
    return at < t.files->size() ? (*t.files)[at].puname : unknown;
}

double seconds_since(clock::time_point start) {
    return std::chrono::duration<double>(clock::now() - start).count();
}

// "downloading NAME N/M 1.2 MB of 5.4 MB, 2.1 MB/s, 3 s left": N counts the file under way.
void on_bytes(void *data, const zuc_fetch *item, int64_t received, int64_t expected) {
    auto *t = static_cast<tally *>(data);
    const clock::time_point now = clock::now();
    // The line that says everything came is never left out.
    if (t->last_line && now - *t->last_line < kBytesLineEvery && received < expected) return;
    t->last_line = now;
    const double elapsed = seconds_since(t->start);
    const double rate = elapsed > 0 ? static_cast<double>(received) / elapsed : 0;
    std::string line =
        pretty(static_cast<double>(received)) + " of " + pretty(static_cast<double>(expected));
    if (rate > 0) {
        line += ", " + pretty(rate) + "/s";
        if (expected > received)
            line += ", " +
                    std::to_string(static_cast<long long>(
                        static_cast<double>(expected - received) / rate + 0.5)) +
                    " s left";
    }
    const std::size_t total = t->items->size();
    status("downloading %s %zu/%zu %s", name_of(*t, item).c_str(),
           t->ended < total ? t->ended + 1 : total, total, line.c_str());
}

void on_fetched(void *data, const zuc_fetch *item, size_t done, size_t total) {
    auto *t = static_cast<tally *>(data);
    const std::string &name = name_of(*t, item);
    ++t->ended;
    if (item->status == 0) {
        ++t->ok;
        t->bytes += item->zui->file_size;
        status("downloaded %s %zu/%zu", name.c_str(), done, total);
    } else {
        status("failed to download %s %zu/%zu", name.c_str(), done, total);
    }
}

} // namespace

int prefetch(session &s, const std::vector<planned> &plans) {
    if (!zum_zuc_prefetch && !zum_zuc_prefetch_watch) return kOk;
    const std::vector<wanted> files = missing_files(s, plans);
    if (files.empty()) return kOk;
    // Downloads take the catalogue's lock, not the inventory's: a slow mirror holds no other
    // command on the inventory up.
    catalogue_lock held;
    if (held.take(s.conf()) != kOk) return kFailed;
    std::vector<zuc_fetch> items;
    items.reserve(files.size());
    for (const wanted &w : files) items.push_back({w.zui, w.path.c_str(), -1});
    tally t;
    t.files = &files;
    t.items = &items;
    const int rc = zum_zuc_prefetch_watch
                       ? zum_zuc_prefetch_watch(s.conn(), items.data(), items.size(),
                                                parallel_of(s.conf()), on_fetched, on_bytes, &t)
                       : zum_zuc_prefetch(s.conn(), items.data(), items.size(),
                                          parallel_of(s.conf()), on_fetched, &t);
    int failed = 0;
    for (const zuc_fetch &f : items) failed += f.status != 0 ? 1 : 0;
    // A module that says something failed is believed even when the items do not show it.
    if (rc != 0 && failed == 0) failed = rc > 0 ? rc : 1;
    if (failed != 0) {
        complain("could not download %d package file%s", failed, failed == 1 ? "" : "s");
        return kFailed;
    }
    status("downloaded %zu file%s, %lld bytes", t.ok, t.ok == 1 ? "" : "s",
           static_cast<long long>(t.bytes));
    const double took = seconds_since(t.start);
    const std::string rate =
        took > 0 ? ", " + pretty(static_cast<double>(t.bytes) / took) + "/s" : "";
    status("download total: %s in %.1f s%s", pretty(static_cast<double>(t.bytes)).c_str(), took,
           rate.c_str());
    return kOk;
}

} // namespace pz
