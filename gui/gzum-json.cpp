// JSON reading: a recursive descent over the text, depth-limited, strings decoded to UTF-8.
#include "gui/gzum-json.h"

#include <cmath>
#include <cstdlib>

namespace gz {

namespace {

constexpr int kMaxDepth = 64;

const json_value &null_value() {
    static const json_value v;
    return v;
}

void put_utf8(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

class json_parser {
  public:
    explicit json_parser(std::string_view s) : s_(s) {}

    bool document(json_value &out) {
        if (!value(out, 0)) return false;
        space();
        return i_ == s_.size();
    }

  private:
    void space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    bool eat(char c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool word(std::string_view w) {
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    bool hex4(uint32_t &out) {
        if (i_ + 4 > s_.size()) return false;
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }
    bool string(std::string &out) {
        if (!eat('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            const char e = s_[i_++];
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                uint32_t c1 = 0;
                if (!hex4(c1)) return false;
                if (c1 >= 0xD800 && c1 < 0xDC00 && s_.substr(i_, 2) == "\\u") {
                    i_ += 2;
                    uint32_t c2 = 0;
                    if (!hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000) return false;
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                } else if (c1 >= 0xD800 && c1 < 0xE000) {
                    c1 = 0xFFFD;
                }
                put_utf8(out, c1);
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }
    bool value(json_value &out, int depth) {
        if (depth > kMaxDepth) return false;
        space();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            out.kind_ = json_value::kind::object;
            if (eat('}')) return true;
            do {
                std::string key;
                if (!string(key) || !eat(':')) return false;
                json_value member;
                if (!value(member, depth + 1)) return false;
                out.members_[key] = std::move(member);
            } while (eat(','));
            return eat('}');
        }
        if (c == '[') {
            ++i_;
            out.kind_ = json_value::kind::array;
            if (eat(']')) return true;
            do {
                json_value item;
                if (!value(item, depth + 1)) return false;
                out.items_.push_back(std::move(item));
            } while (eat(','));
            return eat(']');
        }
        if (c == '"') {
            out.kind_ = json_value::kind::string;
            return string(out.text_);
        }
        if (word("true") || word("false")) {
            out.kind_ = json_value::kind::boolean;
            out.bool_ = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
            return true;
        }
        if (word("null")) return true;
        const std::size_t start = i_;
        while (i_ < s_.size() &&
               std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos)
            ++i_;
        if (i_ == start) return false;
        const std::string digits(s_.substr(start, i_ - start));
        char *end = nullptr;
        out.number_ = std::strtod(digits.c_str(), &end);
        if (!end || *end) return false;
        out.kind_ = json_value::kind::number;
        return true;
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

std::string json_value::str(const std::string &fallback) const {
    return kind_ == kind::string ? text_ : fallback;
}

int64_t json_value::number(int64_t fallback) const {
    if (kind_ != kind::number || !std::isfinite(number_)) return fallback;
    return static_cast<int64_t>(number_);
}

bool json_value::boolean(bool fallback) const {
    return kind_ == kind::boolean ? bool_ : fallback;
}

const json_value &json_value::operator[](const std::string &key) const {
    const auto it = members_.find(key);
    return it == members_.end() ? null_value() : it->second;
}

std::optional<json_value> json_parse(std::string_view text) {
    json_value v;
    json_parser p(text);
    if (!p.document(v)) return std::nullopt;
    return v;
}

std::optional<json_value> json_document_in(std::string_view output) {
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(at, end - at);
        if (line.starts_with('{'))
            if (auto v = json_parse(line)) return v;
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace gz
