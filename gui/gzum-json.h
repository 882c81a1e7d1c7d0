// A small reader for the JSON documents pzum writes with --format json: enough to walk the
// summary of a change and the history. Front-end internal.
#ifndef GZUM_GUI_GZUM_JSON_H
#define GZUM_GUI_GZUM_JSON_H

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gz {

class json_value {
  public:
    enum class kind { null, boolean, number, string, array, object };

    kind type() const { return kind_; }
    bool is_null() const { return kind_ == kind::null; }

    // The value as that type, or the fallback when it is another type (or null).
    std::string str(const std::string &fallback = "") const;
    int64_t number(int64_t fallback = 0) const;
    bool boolean(bool fallback = false) const;

    // A member of an object (a null value when absent or not an object).
    const json_value &operator[](const std::string &key) const;
    // The elements of an array (empty when not an array).
    const std::vector<json_value> &items() const { return items_; }
    // The members of an object by name (empty when not an object).
    const std::map<std::string, json_value> &members() const { return members_; }

  private:
    friend class json_parser;
    kind kind_ = kind::null;
    bool bool_ = false;
    double number_ = 0;
    std::string text_;
    std::vector<json_value> items_;
    std::map<std::string, json_value> members_;
};

// The document text parsed, or nothing when it is not JSON.
std::optional<json_value> json_parse(std::string_view text);

// The first line of output that is a JSON object (pzum writes its document on a line of its
// own among its status lines), parsed.
std::optional<json_value> json_document_in(std::string_view output);

} // namespace gz

#endif
