// timedate.cc - times: now, from seconds, and to local calendar fields.
#include <ctime>

#include "database.h"
#include "notes_fault.h"

using namespace notes;

extern "C" {

void TimeNow(NotesTime* now) {
    if (NotesFaultCheck("TimeNow") != 0 || !now) {
        // A null pointer, or a nonzero answer from the fault check, leaves *now as the caller had
        // it; with no status returned, the caller cannot tell.
        return;
    }
    *now = TimeFromMicros(NowMicros());
}

void TimeFromUnix(int64_t seconds, NotesTime* time) {
    if (NotesFaultCheck("TimeFromUnix") != 0 || !time) {
        return;
    }
    *time = TimeFromMicros(seconds * 1000000);
}

NotesStatus TimeGMToLocal(const NotesTime* time, NotesTimeFields* local) {
    NOTES_FAULT_POINT("TimeGMToLocal");
    if (!time || !local) {
        return NOTES_ERR_INVALID_ARGUMENT;
    }
    int64_t us = MicrosFromTime(*time);
    // Times before the epoch are refused, which also keeps the division and remainder below
    // non-negative: C++ truncates toward zero, so -1 would give second 0.
    if (us < 0) {
        return NOTES_ERR_TIME_INVALID;
    }
    time_t secs = static_cast<time_t>(us / 1000000);
    struct tm tmv{};
    if (!localtime_r(&secs, &tmv) || tmv.tm_year + 1900 > 9999) {
        return NOTES_ERR_TIME_INVALID;
    }
    local->year = tmv.tm_year + 1900;
    local->month = tmv.tm_mon + 1;
    local->day = tmv.tm_mday;
    local->hour = tmv.tm_hour;
    local->minute = tmv.tm_min;
    // A leap second (tm_sec 60) is reported as 59, keeping the field within 0 to 59.
    local->second = tmv.tm_sec > 59 ? 59 : tmv.tm_sec;
    // 1234567 microseconds leave 234567 after the whole second, giving hundredth 23; the rest is
    // dropped, not rounded.
    local->hundredth = static_cast<int32_t>((us % 1000000) / 10000);
    local->weekday = tmv.tm_wday + 1;
    local->utcOffsetMinutes = static_cast<int32_t>(tmv.tm_gmtoff / 60);
    local->dst = tmv.tm_isdst > 0 ? 1 : 0;
    return NOTES_OK;
}

}  // extern "C"
