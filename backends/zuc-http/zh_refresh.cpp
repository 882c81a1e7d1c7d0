// A refresh: the index from the first mirror that gives a usable one (unchanged since the
// cache was made, or new, signed when signatures are required, and a clean catalogue), into
// the cache. Each mirror's failure is a warning; the cache changes only for a good index.
#include <ctime>
#include <string>
#include <unordered_set>

#include "backends/common/index_header.h"
#include "backends/common/index_signature.h"
#include "backends/common/note.h"
#include "backends/zuc-http/zh_internal.h"

namespace zuchttp {

namespace {

using zucbase::note;

// GETs name below m into sink; "" when the response is usable, else why not.
std::string get(connection &conn, const mirror &m, const char *name, body_sink &sink,
                const request_options &opt, transfer &t) {
    t.easy = conn.easy.get();
    if (!prepare(t, conn.set, m, name, sink, opt)) return printable(t.error);
    return outcome(t, curl_easy_perform(t.easy));
}

struct index_answer {
    bool unchanged = false;
    byte_buffer text;
    std::string etag;
    std::string last_modified;
};

std::string fetch_index(connection &conn, const mirror &m, index_answer &out, std::string &url) {
    request_options opt;
    opt.decode = true;
    // The validators came from these mirrors' index; another mirror that lags behind answers
    // "unchanged" too, which keeps the newer cache.
    if (conn.cache_current) {
        opt.if_none_match = conn.etag;
        opt.if_modified_since = conn.last_modified;
    }
    memory_sink sink(conn.set.max_index_size, "index");
    transfer t;
    const std::string why = get(conn, m, kIndexName, sink, opt, t);
    url = t.shown;
    if (!why.empty()) return why;
    if (t.status == 304) {
        out.unchanged = true;
        return "";
    }
    out.text = std::move(sink.text);
    out.etag = kept_header(t.easy, "ETag");
    out.last_modified = kept_header(t.easy, "Last-Modified");
    return "";
}

// Whether the index is signed by a trusted signer; warns and gives false when not.
bool signature_holds(connection &conn, const mirror &m, std::string_view index) {
    request_options opt;
    opt.max_size = kMaxSignatureSize;
    memory_sink sink(kMaxSignatureSize, "signature");
    transfer t;
    const std::string why = get(conn, m, zucbase::kIndexSignatureName, sink, opt, t);
    if (!why.empty()) {
        note(conn.log, LOG_LVL_WARNING,
             "zuc-http: %s: %s, the index of %s is not used without its signature", t.shown.c_str(),
             why.c_str(), m.shown.c_str());
        return false;
    }
    std::string signer;
    const zucbase::index_check result = zucbase::check_index(index, sink.text, signer);
    if (result == zucbase::index_check::verified) {
        note(conn.log, LOG_LVL_DEBUG, "zuc-http: The index of %s is signed by %s", m.shown.c_str(),
             printable(signer).c_str());
        return true;
    }
    note(conn.log, LOG_LVL_WARNING, "zuc-http: The index of %s is refused: %s%s%s", m.shown.c_str(),
         zucbase::describe(result), signer.empty() ? "" : ", signer ", printable(signer).c_str());
    return false;
}

// The records of an index, or false after a warning when it is not a whole, clean catalogue.
bool read_index(connection &conn, const mirror &m, const std::string &url, std::string_view text,
                record_list &out) {
    std::unordered_set<std::string> names;
    zucbase::parsed_catalogue parsed = zucbase::parse_catalogue(url, text, [&](zuk_info &rec) {
        // Two entries for one file cannot both describe it.
        return place_record(conn.set, rec) && names.insert(rec.rel_uri).second;
    });
    zucbase::report_skipped(conn.log, kModule, url, parsed);
    // A mirror, or anyone on the way, could cut an unsigned index short between entries.
    zucbase::index_header header;
    const zucbase::header_state state = zucbase::read_header(text, header);
    const std::size_t entries = parsed.records.size() + parsed.malformed + parsed.rejected;
    const std::string cut = zucbase::incomplete(text, state, header, entries, parsed.complete);
    if (!cut.empty())
        note(conn.log, LOG_LVL_WARNING, "zuc-http: The index of %s is not whole: %s",
             m.shown.c_str(), cut.c_str());
    if (!parsed.clean() || !cut.empty()) {
        note(conn.log, LOG_LVL_WARNING, "zuc-http: The index of %s is refused whole",
             m.shown.c_str());
        return false;
    }
    out = std::move(parsed.records);
    return true;
}

} // namespace

int refresh(connection &conn) {
    if (conn.set.mirrors.empty()) {
        note(conn.log, LOG_LVL_ERROR, "zuc-http: No mirrors configured (zuc_urls)");
        return -1;
    }
    for (const mirror &m : conn.set.mirrors) {
        index_answer answer;
        std::string url;
        const std::string why = fetch_index(conn, m, answer, url);
        if (!why.empty()) {
            note(conn.log, LOG_LVL_WARNING, "zuc-http: %s: %s", url.c_str(), why.c_str());
            continue;
        }
        const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
        if (answer.unchanged) {
            // A mirror answering "unchanged" for ever must not keep an expired index alive.
            if (const std::string why = zucbase::expired(m.shown, conn.held_expires, now);
                !why.empty()) {
                note(conn.log, LOG_LVL_WARNING, "zuc-http: The %s", why.c_str());
                continue;
            }
            note(conn.log, LOG_LVL_INFO, "zuc-http: %s: unchanged, the catalogue cache is kept",
                 url.c_str());
            return 0;
        }
        index_origin origin{answer.etag, answer.last_modified};
        if (conn.set.require_signed) {
            if (!signature_holds(conn, m, answer.text)) continue;
            // The header is part of what was signed, so its version and expiry hold.
            zucbase::index_header header;
            zucbase::read_header(answer.text, header);
            const std::string why = zucbase::not_fresh(
                m.shown, header, conn.cache_current ? conn.held_version : 0, now);
            if (!why.empty()) {
                note(conn.log, LOG_LVL_WARNING, "zuc-http: The %s", why.c_str());
                continue;
            }
            origin.version = header.fresh ? header.version : 0;
            origin.expires = header.fresh ? header.expires : 0;
        }
        record_list records;
        if (!read_index(conn, m, url, answer.text, records)) continue;
        // The records are all that is needed now: the text goes before the cache is written.
        answer.text = byte_buffer();
        if (!store_cache(conn, records, origin)) return -1;
        note(conn.log, LOG_LVL_INFO, "zuc-http: Catalogue cache written, %zu packages from %s",
             records.size(), m.shown.c_str());
        conn.records = std::move(records);
        conn.handed_over = false;
        conn.cache_current = true;
        conn.etag = std::move(origin.etag);
        conn.last_modified = std::move(origin.last_modified);
        conn.held_version = origin.version;
        conn.held_expires = origin.expires;
        return 0;
    }
    note(conn.log, LOG_LVL_ERROR,
         "zuc-http: No mirror gave a usable index, the catalogue cache is left as it was");
    return -1;
}

} // namespace zuchttp
