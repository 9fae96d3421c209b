#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "MorvaneApp.h"

namespace {

constexpr std::array<std::string_view, 7> kWeekdays = {"Sunday,",   "Monday,", "Tuesday,", "Wednesday,",
                                                        "Thursday,", "Friday,", "Saturday,"};
// "Jun" is short on purpose: the line has always read so.
constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "Jun",      "July",      "August",
                                                      "September", "October", "November", "December"};
constexpr std::array<std::string_view, 10> kTwoDigits = {"00", "01", "02", "03", "04",
                                                         "05", "06", "07", "08", "09"};

// Base ten without grouping or fill, whatever the locale; 64-bit so that every int and the year
// beyond INT_MAX fit.
std::string decimal(std::int64_t value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

std::string twoDigits(int value) {
    if (value >= 0 && value <= 9) return std::string(kTwoDigits[static_cast<std::size_t>(value)]);
    return decimal(value);
}

template <std::size_t N>
std::string_view tableText(const std::array<std::string_view, N>& table, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)]
                                                             : std::string_view();
}

}  // namespace

std::string MorvaneApp::calTime() {
    // The year is summed in 64 bits: within 1900 of INT_MAX an int sum would overflow,
    // and the true year is what the line should say.
    const std::int64_t year = std::int64_t{timeInfo.tm_year} + 1900;

    std::string line = decimal(year);
    line += ' ';
    line += tableText(kWeekdays, timeInfo.tm_wday);
    line += ' ';
    line += tableText(kMonths, timeInfo.tm_mon);
    line += ' ';
    line += decimal(timeInfo.tm_mday);
    line += ", ";
    line += twoDigits(timeInfo.tm_hour);
    line += " : ";
    line += twoDigits(timeInfo.tm_min);
    line += " : ";
    line += twoDigits(timeInfo.tm_sec);
    return line;
}
