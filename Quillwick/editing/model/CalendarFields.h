// The calendar-interval editor's five fields, in the order shown, how a typed text becomes a field's
// value, and why launchd would not take one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Quillwick/launchd/CalendarInterval.h"

namespace qw::CalendarFields {

struct Field {
    std::string_view title;  // also the field's key in the job file
    std::optional<std::int64_t> CalendarInterval::*member;
};

inline constexpr std::array<Field, 5> all = {{
    {"Hour", &CalendarInterval::hour},
    {"Minute", &CalendarInterval::minute},
    {"Day", &CalendarInterval::day},
    {"Weekday", &CalendarInterval::weekday},
    {"Month", &CalendarInterval::month},
}};

// Empty when unset, else the number in decimal.
std::string text(std::optional<std::int64_t> value);
// Why the typed text is not taken ("Must be from 0 to 23"), or nothing; empty text is taken as unset.
std::optional<std::string> problem(std::string_view text, const Field& field);
// Empty text unsets; a decimal integer within the bounds is taken; anything else keeps `old`.
std::optional<std::int64_t> valueFromText(std::string_view text, const Field& field, std::optional<std::int64_t> old);
// What the add button appends: nine o'clock every day.
CalendarInterval newInterval();

}  // namespace qw::CalendarFields
