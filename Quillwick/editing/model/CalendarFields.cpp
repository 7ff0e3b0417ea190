#include "Quillwick/editing/model/CalendarFields.h"

#include "Quillwick/editing/model/DecimalInteger.h"
#include "Quillwick/editing/model/KeyValues.h"

namespace qw::CalendarFields {

std::string text(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : std::string(); }

std::optional<std::string> problem(std::string_view text, const Field& field) {
    if (text.empty()) return std::nullopt;
    if (auto outside = KeyValues::typedNumberProblem("StartCalendarInterval", field.title, text)) return outside;
    if (!parseDecimalInteger(text)) return "Not a whole number";
    return std::nullopt;
}

std::optional<std::int64_t> valueFromText(std::string_view text, const Field& field, std::optional<std::int64_t> old) {
    if (text.empty()) return std::nullopt;
    if (problem(text, field)) return old;
    return parseDecimalInteger(text);
}

CalendarInterval newInterval() {
    CalendarInterval interval;
    interval.minute = 0;
    interval.hour = 9;
    return interval;
}

}  // namespace qw::CalendarFields
