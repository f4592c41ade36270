/*
 * Supplies the machine's time from one of two clocks behind one interface: the host's, read from
 * system calls, and a settable one, which is a single count of local milliseconds. The free
 * functions read through `current`, which UseClock switches. A switch to another clock, or a move
 * of the settable one, also asks for the device hooks at the next delivery point. None of this
 * state has a lock.
 */
#include "platform/host/clock.h"

#include <ctime>

#include "platform/cpu/cpu.h"

namespace {

// The delivery points batch their clock readings: a change to the clock runs the device hooks
// at the next one, so they see at once that the settable clock moved.
void ClockChanged() {
    WantHooksAtNextDeliveryPoint();
}

constexpr int64_t MillisecondsPerDay = 86400000;

// A BIOS tick lasts 92000 / 1675, about 54.93 ms. Rounding up makes one step enough to reach the
// next tick: 55 * 1675 / 92000 is just over 1.
constexpr int64_t TickMilliseconds = 55;

// Days from 1970-01-01 of a proleptic Gregorian date (the usual era-based conversion).
int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, so that a leap day comes last and January and February belong
    // to the year before. For 2000-03-01 the era is 5 and the day of era 0, giving 5 * 146097 -
    // 719468 = 11017.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of DaysFromCivil, on the same March-based years. Day 0 becomes 719468: era 4, year
// of era 369, day of year 306, month index 10, hence 1970-01-01.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The leap days passed so far are taken out before dividing by 365; otherwise the last days of
    // a year would slip into the next.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2));
}

// Rounds down where C++ rounds towards zero. One millisecond before 1970 must be day -1 at
// 86399999 ms, not day 0 at a negative time.
int64_t FloorDivide(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

ClockReading ReadLocalMilliseconds(int64_t milliseconds) {
    const int64_t days = FloorDivide(milliseconds, MillisecondsPerDay);
    const int64_t msOfDay = milliseconds - days * MillisecondsPerDay;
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
    // Only whole seconds are cached. The hundredths come from the fresh reading, so they keep
    // moving while the other fields stand.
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
    // Built from the clamped second, so even a leap second at 23:59:60 stays below 86400000.
    if (msOfDay != nullptr) {
        *msOfDay =
            ((reading.Hour * 60LL + reading.Minute) * 60 + reading.Second) * 1000 + now.tv_nsec / 1000000;
    }
    return reading;
}

class Host : public MachineClock {
  public:
    ClockReading Read() override { return ReadHostClock(); }
    int64_t MillisecondsSinceMidnight() override {
        int64_t ms = 0;
        ReadHostClock(&ms);
        return ms;
    }
    int64_t Microseconds() override {
        // The monotonic clock, unlike the one behind Read, does not jump when the host's date is
        // set, so delays keep their length.
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
    }
    int WaitForHost(pollfd* fds, size_t count, int milliseconds) override {
        return poll(fds, count, milliseconds);
    }
    // Sleeps to a deadline on the scale Microseconds() reads.
    void Pass(int64_t microseconds) override {
        struct timespec deadline {};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        // The nanoseconds must stay below one second, so the excess is carried: 900000000 plus
        // 250000 microseconds makes 1150000000, which is one second more and 150000000 left.
        const int64_t nanoseconds = deadline.tv_nsec + microseconds % 1000000 * 1000;
        deadline.tv_sec += static_cast<time_t>(microseconds / 1000000 + nanoseconds / 1000000000);
        deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    }
    void NoKeyInAWait() override {}
    bool Scripted() const override { return false; }
};

// Counts local milliseconds from 1970-01-01 00:00.
class Settable : public MachineClock {
  public:
    ClockReading Read() override { return ReadLocalMilliseconds(milliseconds_); }
    int64_t MillisecondsSinceMidnight() override {
        return milliseconds_ - FloorDivide(milliseconds_, MillisecondsPerDay) * MillisecondsPerDay;
    }
    // Date and delay scale share one count here, so setting an earlier date also moves this scale
    // back.
    int64_t Microseconds() override { return milliseconds_ * 1000; }
    int WaitForHost(pollfd* fds, size_t count, int) override { return poll(fds, count, 0); }
    // The part below a millisecond is dropped: 2500 microseconds move the clock by 2 ms, 999 by
    // nothing.
    void Pass(int64_t microseconds) override { Advance(microseconds / 1000); }
    void NoKeyInAWait() override { Advance(TickMilliseconds); }
    bool Scripted() const override { return true; }

    void Set(int64_t milliseconds) {
        milliseconds_ = milliseconds;
        ClockChanged();
    }
    void Advance(int64_t milliseconds) {
        if (milliseconds <= 0) return;
        milliseconds_ += milliseconds;
        ClockChanged();
    }

  private:
    int64_t milliseconds_ = 0;
};

Host host;
Settable settable;
// Not owned: a clock given to UseClock must live as long as it is in use.
MachineClock* current = &host;

}  // namespace

MachineClock& HostClock() {
    return host;
}

MachineClock& SettableClock() {
    return settable;
}

void UseClock(MachineClock& clock) {
    if (current == &clock) return;
    current = &clock;
    ClockChanged();
}

MachineClock& ClockInUse() {
    return *current;
}

ClockReading ReadClock() {
    return current->Read();
}

int64_t ClockMillisecondsSinceMidnight() {
    return current->MillisecondsSinceMidnight();
}

// 1675/92 ticks a second make 1573043 by the day's end, but the BIOS count goes back to 0
// at 1573040: the last fifth of a second of the day stays on the last tick.
int32_t ClockTicksSinceMidnight() {
    // Multiplying first keeps the fraction until the end, and needs 64 bits: noon is 43200000 *
    // 1675 / 92000 = 786521.
    const int64_t ticks = ClockMillisecondsSinceMidnight() * 1675 / 92000;
    return static_cast<int32_t>(ticks < TicksPerDayCount ? ticks : TicksPerDayCount - 1);
}

int64_t ClockMilliseconds() {
    return current->Microseconds() / 1000;
}

int64_t ClockMicroseconds() {
    return current->Microseconds();
}

void SetTestClock(int year, int month, int day, int hour, int minute, int second) {
    // The time is set before the switch, so the machine does not read the old one in between. No
    // time zone is applied.
    settable.Set(DaysFromCivil(year, month, day) * MillisecondsPerDay +
                 ((hour * 60LL + minute) * 60 + second) * 1000);
    UseClock(settable);
}

void AdvanceTestClock(int64_t milliseconds) {
    if (current == &settable) settable.Advance(milliseconds);
}

void UseHostClock() {
    UseClock(host);
}
