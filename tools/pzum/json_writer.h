// JSON documents for the queries' --format json: one document per run, written whole at the
// end. Text from packages may hold anything: control characters are escaped as \uXXXX and
// each byte that is not part of valid UTF-8 becomes U+FFFD.
#ifndef PZUM_JSON_WRITER_H
#define PZUM_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace pz {

// The JSON string literal of text, quotes included.
std::string json_string(std::string_view text);

// Builds one document; commas between members and elements are placed by the writer.
class json_writer {
  public:
    json_writer &begin_object();
    json_writer &end_object();
    json_writer &begin_array();
    json_writer &end_array();
    // The name of the next member of the open object.
    json_writer &key(std::string_view name);
    json_writer &value(std::string_view text);
    json_writer &value(const char *text); // null for nullptr
    json_writer &value(std::int64_t number);
    json_writer &value(bool yes);
    json_writer &null();
    // key and value at once.
    template <typename T> json_writer &member(std::string_view name, T v) {
        key(name);
        return value(v);
    }

    const std::string &text() const { return out_; }
    // Writes the document and a newline to standard output; false when that failed.
    bool print() const;

  private:
    void before_value();
    std::string out_;
    bool need_comma_ = false;
};

} // namespace pz

#endif
