// Time values: the ASN.1 Time choice (UTCTime or GeneralizedTime) of
// certificates and revocation lists, the check that turns a time text into
// UTC calendar fields, the formatter back, and their DER codecs.
//
// Only the strict DER forms are read: YYMMDDHHMMSSZ and YYYYMMDDHHMMSSZ,
// seconds present, no fractions, no offsets. The final character is not
// examined.
#ifndef ORRERY_DER_TIME_VALUE_H_
#define ORRERY_DER_TIME_VALUE_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/crypto_buffer.h"
#include "der/byte_string.h"
#include "platform/status_codes.h"

namespace orrery {

class DerWriter;
class EncodingPlan;

inline constexpr uint8_t kTagUtcTime = 0x17;
inline constexpr uint8_t kTagGeneralizedTime = 0x18;

// Time kinds, as `Time::kind` and the kind argument of the formatter hold
// them.
inline constexpr uint32_t kUtcTimeKind = 0;
inline constexpr uint32_t kGeneralizedTimeKind = 1;

// CalendarTime: the nine fields of the C struct tm, in its order, as
// signed 32-bit numbers (month 0-11, years since 1900), in UTC.
struct CalendarTime {
  int32_t tm_sec = 0;
  int32_t tm_min = 0;
  int32_t tm_hour = 0;
  int32_t tm_mday = 0;
  int32_t tm_mon = 0;
  int32_t tm_year = 0;
  int32_t tm_wday = 0;
  int32_t tm_yday = 0;
  int32_t tm_isdst = 0;

  bool operator==(const CalendarTime&) const = default;
};

// CurrentCalendarTime: now, in UTC (time and gmtime_r).
[[nodiscard]] CalendarTime CurrentCalendarTime();

// TimeValue: one UTCTime or GeneralizedTime. There is no empty value: a
// new one holds the current time, so that a value always holds a usable
// date. Whether it is a UTCTime or a GeneralizedTime is recorded by the
// Time that owns it, not here.
class TimeValue {
 public:
  // The current time, with `text` formatted in `kind` (kUtcTimeKind or
  // kGeneralizedTimeKind); status 0.
  explicit TimeValue(uint32_t kind = kUtcTimeKind);
  // Given calendar fields and text, status 0 (for building values to
  // encode; nothing is checked).
  TimeValue(const CalendarTime& fields, CryptoBuffer time_text)
      : calendar(fields), text(std::move(time_text)) {}

  StatusCode status = 0;
  CalendarTime calendar;
  // The DER text: 13 characters for a UTCTime, 15 for a GeneralizedTime.
  CryptoBuffer text;
};

// Time: the choice. A new Time has status 0, kind 0 and no value; decoding
// gives it one. Copies are deep.
class Time {
 public:
  StatusCode status = 0;
  uint8_t kind = kUtcTimeKind;
  std::optional<TimeValue> value;
};

// ParseTimeText: checks a time text and sets the calendar fields from it.
// The length up to the first NUL (or the end of the view) selects the
// form: 13 for YYMMDDHHMMSSZ, 15 for YYYYMMDDHHMMSSZ. Each field is read as
// the C atoi reads it (leading blanks and a sign accepted, stopping at the
// first non-digit). Two-digit years 00-49 mean 2000-2049 and 50-99 mean
// 1950-1999; February 29 is allowed when the year as written is a leap
// year. On success sets second, minute, hour, day, month - 1, years since
// 1900 and tm_isdst = 0 (day of week and day of year are left as they
// were) and returns 0. Otherwise returns kTimeText and leaves the fields
// untouched.
[[nodiscard]] StatusCode ParseTimeText(const char* text, CalendarTime* calendar);
[[nodiscard]] StatusCode ParseTimeText(std::string_view text, CalendarTime* calendar);

// FormatTimeText: the time text of the calendar fields in `kind` ("%02d"
// fields and "Z", 13 characters, for kUtcTimeKind: years since 1900 above
// 99 lose 100; a four-digit year and 15 characters for
// kGeneralizedTimeKind) into *text, status 0. kTimeText, *text untouched,
// for another kind or for fields the form cannot hold (the text would not
// have exactly 13 or 15 characters: negative fields, a UTCTime year since
// 1900 outside 0-199, a GeneralizedTime year outside 0-9999, ...).
[[nodiscard]] StatusCode FormatTimeText(const CalendarTime& calendar, uint32_t kind,
                                        CryptoBuffer* text);

// DecodeUTCTime: a UTCTime item of exactly 15 bytes, 17 0D and 13
// characters. kMalformedDer for an empty item, another identifier, another
// total length, or a length octet other than 0D (the text is then what the
// item holds after its header, up to the declared length); the calendar
// then holds the time of decoding. A text that fails ParseTimeText gives
// kTimeText, with `text` holding what was read and the calendar the time
// of decoding.
[[nodiscard]] TimeValue DecodeUTCTime(std::span<const uint8_t> item);
// DecodeGeneralizedTime: the same for 18 0F and 15 characters (17 bytes).
[[nodiscard]] TimeValue DecodeGeneralizedTime(std::span<const uint8_t> item);

// EncodeUTCTime: 17, the length, the text (whatever its length).
[[nodiscard]] ByteString EncodeUTCTime(const TimeValue& value);
// EncodeGeneralizedTime: 18 0F and the text; an empty item with status
// kGeneralizedTimeLength when the text is not 15 characters.
[[nodiscard]] ByteString EncodeGeneralizedTime(const TimeValue& value);

// DecodeTime: 0x17 gives kind 0 and DecodeUTCTime, 0x18 kind 1 and
// DecodeGeneralizedTime; the Time takes the value's status. Any other
// identifier (or an empty item) gives kMalformedDer and no value, so code
// that tests the status never reaches a Time without one.
[[nodiscard]] Time DecodeTime(std::span<const uint8_t> item);

// EncodeTime: kind 0 EncodeUTCTime, kind 1 EncodeGeneralizedTime of the
// value; another kind gives an empty item with status 0. A Time without a
// value gives an empty item with status kMalformedDer.
[[nodiscard]] ByteString EncodeTime(const Time& time);
// EncodedSize / Write (der/der_writer.h): the bytes of EncodeTime, and
// nothing at all where it gives no bytes (no value, another kind, a
// GeneralizedTime text that is not 15 characters).
[[nodiscard]] uint64_t EncodedSize(const Time& time, EncodingPlan* plan);
void Write(const Time& time, EncodingPlan* plan, DerWriter* writer);

}  // namespace orrery

#endif  // ORRERY_DER_TIME_VALUE_H_
