#include "platform/host/clock.h"

#include <ctime>

namespace {

constexpr int64_t MillisecondsPerDay = 86400000;

// The settable clock counts local milliseconds from 1970-01-01 00:00.
struct TestClock {
    bool active = false;
    int64_t milliseconds = 0;
};
TestClock testClock;
uint32_t clockChanges = 0;

// Days from 1970-01-01 of a proleptic Gregorian date (the usual era-based conversion).
int64_t DaysFromCivil(int year, int month, int day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

int64_t FloorDivide(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

ClockReading ReadTestClock() {
    const int64_t days = FloorDivide(testClock.milliseconds, MillisecondsPerDay);
    const int64_t msOfDay = testClock.milliseconds - days * MillisecondsPerDay;
    ClockReading reading;
    CivilFromDays(days, reading.Year, reading.Month, reading.Day);
    reading.DayOfWeek =
        static_cast<int>(days + 4 - FloorDivide(days + 4, 7) * 7);  // 1970-01-01 was a Thursday
    reading.Hour = static_cast<int>(msOfDay / 3600000);
    reading.Minute = static_cast<int>(msOfDay / 60000 % 60);
    reading.Second = static_cast<int>(msOfDay / 1000 % 60);
    reading.Hundredths = static_cast<int>(msOfDay % 1000 / 10);
    return reading;
}

// localtime_r costs a time-zone lookup; the broken-down time is kept for the current second.
ClockReading ReadHostClock(int64_t* msOfDay = nullptr) {
    static time_t cachedSecond = -1;
    static struct tm cachedLocal {};
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != cachedSecond) {
        localtime_r(&now.tv_sec, &cachedLocal);
        cachedSecond = now.tv_sec;
    }
    ClockReading reading;
    reading.Year = cachedLocal.tm_year + 1900;
    reading.Month = cachedLocal.tm_mon + 1;
    reading.Day = cachedLocal.tm_mday;
    reading.DayOfWeek = cachedLocal.tm_wday;
    reading.Hour = cachedLocal.tm_hour;
    reading.Minute = cachedLocal.tm_min;
    // A leap second shows as 59, which DOS cannot hold otherwise.
    reading.Second = cachedLocal.tm_sec > 59 ? 59 : cachedLocal.tm_sec;
    reading.Hundredths = static_cast<int>(now.tv_nsec / 10000000);
    if (msOfDay != nullptr) {
        *msOfDay =
            ((reading.Hour * 60LL + reading.Minute) * 60 + reading.Second) * 1000 + now.tv_nsec / 1000000;
    }
    return reading;
}

}  // namespace

ClockReading ReadClock() {
    return testClock.active ? ReadTestClock() : ReadHostClock();
}

int64_t ClockMillisecondsSinceMidnight() {
    if (testClock.active) {
        return testClock.milliseconds -
               FloorDivide(testClock.milliseconds, MillisecondsPerDay) * MillisecondsPerDay;
    }
    int64_t ms = 0;
    ReadHostClock(&ms);
    return ms;
}

// 1675/92 ticks a second make 1573043 by the day's end, but the BIOS count goes back to 0
// at 1573040: the last fifth of a second of the day stays on the last tick.
int32_t ClockTicksSinceMidnight() {
    const int64_t ticks = ClockMillisecondsSinceMidnight() * 1675 / 92000;
    return static_cast<int32_t>(ticks < TicksPerDayCount ? ticks : TicksPerDayCount - 1);
}

int64_t ClockMilliseconds() {
    if (testClock.active) return testClock.milliseconds;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int64_t ClockMicroseconds() {
    if (testClock.active) return testClock.milliseconds * 1000;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

void SetTestClock(int year, int month, int day, int hour, int minute, int second) {
    testClock.active = true;
    testClock.milliseconds =
        DaysFromCivil(year, month, day) * MillisecondsPerDay + ((hour * 60LL + minute) * 60 + second) * 1000;
    ++clockChanges;
}

void AdvanceTestClock(int64_t milliseconds) {
    if (testClock.active && milliseconds > 0) {
        testClock.milliseconds += milliseconds;
        ++clockChanges;
    }
}

bool TestClockActive() {
    return testClock.active;
}

void UseHostClock() {
    testClock.active = false;
    ++clockChanges;
}

uint32_t ClockChanges() {
    return clockChanges;
}
