/*
 * Checks that MorvaneApp::calTime turns the seven date and time fields of app.timeInfo into one
 * line: the year, the weekday name and a comma, the month name, the day and a comma, then hour,
 * minute and second joined by " : ". The first test writes each case of a table into a zeroed tm
 * and compares the line. The expectations pin down the year as tm_year + 1900 without int
 * overflow, empty names for weekdays outside 0..6 and months outside 0..11, and two-digit padding
 * only for times 0..9. The second test checks that other tm fields change nothing and that calTime
 * leaves the struct as it found it.
 */
#include <climits>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "MorvaneApp.h"

namespace {

// The tm fields calTime is expected to read, in tm's own units: year counts from 1900, wday 0 is
// Sunday, mon 0 is January.
struct Fields {
    int year, wday, mon, mday, hour, min, sec;
};

// A case's label is streamed on failure so the failing entry can be found in the loop.
struct Case {
    const char* what;
    Fields fields;
    const char* line;
};

// Sunday 4 January 2015, 09:05:07: the base that most edge cases vary one field of.
constexpr Fields kSunday{115, 0, 0, 4, 9, 5, 7};

// f comes in by value, so the constexpr kSunday stays as it is; with(kSunday, &Fields::sec, 60) is
// the base with only sec set to 60.
Fields with(Fields f, int Fields::*field, int value) {
    f.*field = value;
    return f;
}

// The year rows show that the sum is taken wider than int: INT_MAX + 1900 prints 2147485547,
// INT_MAX - 1899 prints 2147483648, and INT_MIN + 1900 prints -2147481748. An unknown weekday or
// month leaves its name empty but keeps the spaces around it, as in "2015  January".
const Case kCases[] = {
    {"first worked example", kSunday, "2015 Sunday, January 4, 09 : 05 : 07"},
    {"second worked example", {115, 3, 5, 3, 21, 7, 45}, "2015 Wednesday, Jun 3, 21 : 07 : 45"},
    {"all fields zero", {0, 0, 0, 0, 0, 0, 0}, "1900 Sunday, January 0, 00 : 00 : 00"},
    {"leap second", with(kSunday, &Fields::sec, 60), "2015 Sunday, January 4, 09 : 05 : 60"},
    {"weekday 7", with(kSunday, &Fields::wday, 7), "2015  January 4, 09 : 05 : 07"},
    {"weekday -1", with(kSunday, &Fields::wday, -1), "2015  January 4, 09 : 05 : 07"},
    {"month 12", with(kSunday, &Fields::mon, 12), "2015 Sunday,  4, 09 : 05 : 07"},
    {"month -1", with(kSunday, &Fields::mon, -1), "2015 Sunday,  4, 09 : 05 : 07"},
    {"weekday and month out of range", {115, 9, -3, 4, 9, 5, 7}, "2015   4, 09 : 05 : 07"},
    {"Saturday in December", {115, 6, 11, 26, 23, 59, 59}, "2015 Saturday, December 26, 23 : 59 : 59"},
    {"month 5 is Jun", with(kSunday, &Fields::mon, 5), "2015 Sunday, Jun 4, 09 : 05 : 07"},
    {"year 0", with(kSunday, &Fields::year, -1900), "0 Sunday, January 4, 09 : 05 : 07"},
    {"year -1", with(kSunday, &Fields::year, -1901), "-1 Sunday, January 4, 09 : 05 : 07"},
    {"year 10000", with(kSunday, &Fields::year, 8100), "10000 Sunday, January 4, 09 : 05 : 07"},
    {"day 1", with(kSunday, &Fields::mday, 1), "2015 Sunday, January 1, 09 : 05 : 07"},
    {"day 31", with(kSunday, &Fields::mday, 31), "2015 Sunday, January 31, 09 : 05 : 07"},
    {"hour 0", with(kSunday, &Fields::hour, 0), "2015 Sunday, January 4, 00 : 05 : 07"},
    {"hour 10", with(kSunday, &Fields::hour, 10), "2015 Sunday, January 4, 10 : 05 : 07"},
    {"hour 23", with(kSunday, &Fields::hour, 23), "2015 Sunday, January 4, 23 : 05 : 07"},
    {"hour 100", with(kSunday, &Fields::hour, 100), "2015 Sunday, January 4, 100 : 05 : 07"},
    {"minute 0 and second 9", {115, 0, 0, 4, 9, 0, 9}, "2015 Sunday, January 4, 09 : 00 : 09"},
    {"minute 10 and second 10", {115, 0, 0, 4, 9, 10, 10}, "2015 Sunday, January 4, 09 : 10 : 10"},
    {"negative minute", with(kSunday, &Fields::min, -5), "2015 Sunday, January 4, 09 : -5 : 07"},
    {"negative second", with(kSunday, &Fields::sec, -1), "2015 Sunday, January 4, 09 : 05 : -1"},
    {"largest year: the true year, no overflow", with(kSunday, &Fields::year, INT_MAX),
     "2147485547 Sunday, January 4, 09 : 05 : 07"},
    {"first year past INT_MAX", with(kSunday, &Fields::year, INT_MAX - 1899),
     "2147483648 Sunday, January 4, 09 : 05 : 07"},
    {"most negative year", with(kSunday, &Fields::year, INT_MIN), "-2147481748 Sunday, January 4, 09 : 05 : 07"},
    {"most negative everywhere else", {115, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN},
     "2015   -2147483648, -2147483648 : -2147483648 : -2147483648"},
    {"largest everywhere else", {115, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
     "2015   2147483647, 2147483647 : 2147483647 : 2147483647"},
};

TEST(CalTime, BuildsTheLineFromYearWeekdayMonthDayAndTimeForEveryCase) {
    MorvaneApp app;
    for (const Case& c : kCases) {
        // Resetting to a zeroed tm before each case keeps fields from the previous case, such as a
        // leap-second sec, out of the next line.
        app.timeInfo = std::tm{};
        app.timeInfo.tm_year = c.fields.year;
        app.timeInfo.tm_wday = c.fields.wday;
        app.timeInfo.tm_mon = c.fields.mon;
        app.timeInfo.tm_mday = c.fields.mday;
        app.timeInfo.tm_hour = c.fields.hour;
        app.timeInfo.tm_min = c.fields.min;
        app.timeInfo.tm_sec = c.fields.sec;
        EXPECT_EQ(app.calTime(), c.line) << c.what;
    }
}

// tm_gmtoff and tm_zone are extensions of the platform's tm; tm_zone is a pointer, so == checks
// that the same pointer is left, not just equal text.
bool sameFields(const std::tm& a, const std::tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
           a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff && a.tm_zone == b.tm_zone;
}

TEST(CalTime, ReadsOnlyTheSevenFieldsAndChangesNothing) {
    struct Other {
        const char* what;
        void (*set)(std::tm&);
    };
    // Each entry sets one field outside the seven; the expected line is the same for all of them,
    // so none of these fields may affect the result.
    const Other others[] = {
        {"no other field", [](std::tm&) {}},
        {"day of the year", [](std::tm& t) { t.tm_yday = 300; }},
        {"summer time", [](std::tm& t) { t.tm_isdst = 1; }},
        {"summer time unknown", [](std::tm& t) { t.tm_isdst = -1; }},
        {"offset from UTC", [](std::tm& t) { t.tm_gmtoff = 3600; }},
        {"zone name", [](std::tm& t) { t.tm_zone = "XYZ"; }},
    };
    for (const Other& other : others) {
        // A fresh app each round, so nothing from an earlier round can change this one's result.
        MorvaneApp app;
        // Day, hour, minute and second out of range and a weekday that does not match the date:
        // anything that normalised the time (mktime, timegm) would change both the line and the fields.
        app.timeInfo = std::tm{};
        app.timeInfo.tm_year = 115;
        app.timeInfo.tm_wday = 0;
        app.timeInfo.tm_mon = 1;
        app.timeInfo.tm_mday = 31;
        app.timeInfo.tm_hour = 25;
        app.timeInfo.tm_min = 61;
        app.timeInfo.tm_sec = 75;
        other.set(app.timeInfo);
        // The copy is taken after the extra field is set, so the comparison also covers that
        // field.
        const std::tm before = app.timeInfo;

        // mon 1 prints February and mday 31 prints as given; no calendar check is applied.
        EXPECT_EQ(app.calTime(), "2015 Sunday, February 31, 25 : 61 : 75") << other.what;
        EXPECT_TRUE(sameFields(app.timeInfo, before)) << other.what;
        // A second call returns the same line, so the first call left no state behind that changes
        // the output.
        EXPECT_EQ(app.calTime(), "2015 Sunday, February 31, 25 : 61 : 75") << other.what << ", asked again";
    }
}

}  // namespace
