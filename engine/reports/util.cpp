// Small helpers of the report writers: times, DNs, action words, records built in order.
#include <ctime>
#include <string>

#include "engine/reports.h"
#include "engine/reports/internal.h"

namespace zu::reports {

// Supplies the report writers with texts for times, DNs and actions and with the last update time,
// keeping no state between calls. local_time converts to time_t and compares back, so a value that
// type cannot hold is given as plain digits instead of a wrong date.
std::string local_time(int64_t t) {
    const auto tt = static_cast<std::time_t>(t);
    std::tm tm{};
    char text[64];
    if (static_cast<int64_t>(tt) == t && localtime_r(&tt, &tm) &&
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm) > 0)
        return text;
    return std::to_string(t);
}

std::string record_dn(const zuk_info &zui) {
    return std::string("ezukUid=") + zuk_puname(&zui) + "," + ZUM_REPORT_BASE_DN;
}

const char *action_word(char action) {
    switch (action) {
    case 'U':
        return "update";
    case 'I':
        return "install";
    case 'D':
        return "delete";
    default:
        return nullptr;
    }
}

int64_t last_update(const zuk_info &zui) {
    // Takes the last element in array order, not the greatest: 9, 5, 0 gives 5.
    int64_t last = 0;
    if (zui.update_times)
        for (const int64_t *t = zui.update_times; *t != 0; ++t) last = *t;
    return last;
}

} // namespace zu::reports
