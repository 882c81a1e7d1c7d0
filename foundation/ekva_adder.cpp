// Bulk additions with ekva_addval's exact effect: the configuration reader and the string
// parser may add many thousands of entries, and a walk per addition would be quadratic.
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/c_boundary.h"
#include "foundation/ekva_impl.h"
#include "foundation/handles.h"

namespace zu::ekva_detail {

adder::adder(ekva *&rec) : rec_(rec) {
    const header_info h = read_header(rec);
    if (!h.valid) return;
    if (!zu::c_boundary_void([&] {
            const std::size_t pos = positions(rec);
            for (std::size_t i = 1; i < pos; ++i) index_[fold_key(rec[i]->key)].push_back(i);
            n_ = pos - 1;
            cap_ = h.cap;
            mode_ = h.mode;
            indexed_ = true;
        }))
        index_.clear();
}

int adder::add(const char *key, const char *value, int mode) {
    if (!key || !rec_) return 0;
    if (!indexed_) return ekva_addval(&rec_, key, value, mode);
    const int newcap = grown_capacity(cap_, n_);
    if (newcap < 0) return 0;
    return zu::c_boundary(0, [&] {
        const std::string folded = fold_key(key);
        // The header takes part in the matching like any entry.
        const bool header_hit = key_equal(rec_[0]->key, key);
        auto it = index_.find(folded);
        const bool found = header_hit || (it != index_.end() && !it->second.empty());

        if (found && (mode == EKVA_KEEP || mode == EKVA_REPLACE)) {
            std::vector<std::size_t> hits;
            if (mode == EKVA_REPLACE) {
                if (header_hit) hits.push_back(0);
                if (it != index_.end())
                    hits.insert(hits.end(), it->second.begin(), it->second.end());
            }
            std::vector<zu::unique_str> copies;
            copies.reserve(hits.size());
            for (std::size_t i = 0; i < hits.size(); ++i) {
                copies.emplace_back(value ? strdup(value) : nullptr);
                if (value && !copies.back()) return 0;
            }
            if (newcap != cap_ && !regrow(rec_, newcap, mode_)) return 0;
            cap_ = newcap;
            for (std::size_t i = 0; i < hits.size(); ++i) {
                std::free(rec_[hits[i]]->value);
                rec_[hits[i]]->value = copies[i].release();
            }
            return static_cast<int>(n_ + 1);
        }

        auto &slot = index_[folded];
        // Room first, so that push_back below cannot fail once the entry is in place.
        if (slot.size() == slot.capacity()) slot.reserve(slot.size() * 2 + 1);
        ekva_entry *e = make_entry(key, value);
        if (!e) return 0;
        if (newcap != cap_ && !regrow(rec_, newcap, mode_)) {
            free_entry(e);
            return 0;
        }
        cap_ = newcap;
        rec_[n_ + 1] = e;
        rec_[n_ + 2] = nullptr;
        ++n_;
        slot.push_back(n_);
        return static_cast<int>(n_ + 1);
    });
}

} // namespace zu::ekva_detail
