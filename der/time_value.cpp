#include "der/time_value.h"

#include <cstdio>
#include <ctime>

#include "der/der_reader.h"
#include "der/der_writer.h"

namespace orrery {
namespace {

constexpr size_t kUtcTimeTextLength = 13;
constexpr size_t kGeneralizedTimeTextLength = 15;

// A time field as the C atoi reads it: leading blanks, an optional sign,
// then digits up to the first other character, all within the field (at
// most four characters, so the value cannot overflow).
int32_t FieldValue(std::string_view field) {
  size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || (field[at] >= '\t' && field[at] <= '\r'))) {
    ++at;
  }
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  int32_t value = 0;
  while (at < field.size() && field[at] >= '0' && field[at] <= '9') {
    value = value * 10 + (field[at] - '0');
    ++at;
  }
  return negative ? -value : value;
}

bool IsLeapYear(int32_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int32_t DaysInMonth(int32_t month, int32_t year) {
  static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

CryptoBuffer TextOf(std::span<const uint8_t> bytes) { return CryptoBuffer(bytes); }

// The value a decoder starts from: the current time. Its text is only
// formatted when the decoder fails before reading a text of its own.
TimeValue StartValue() { return TimeValue(CurrentCalendarTime(), CryptoBuffer()); }

TimeValue FailedTimeItem(uint32_t kind) {
  TimeValue out = StartValue();
  (void)FormatTimeText(out.calendar, kind, &out.text);
  out.status = kMalformedDer;
  return out;
}

// UTCTime and GeneralizedTime items: exactly identifier, one length octet
// equal to the text length, and the text.
TimeValue DecodeTimeItem(std::span<const uint8_t> item, uint8_t tag, uint32_t kind,
                         size_t text_length) {
  DerReader reader(item);
  const DerHeader header = reader.ReadHeader(LongLengths::kLastFourCount);
  if (header.status != 0 || header.tag != tag || item.size() != text_length + 2) {
    return FailedTimeItem(kind);
  }
  TimeValue out = StartValue();
  if (header.lengthBytes != 0 || header.contentLength != text_length) {
    // The length octets disagree with the item's size. Keep what the item
    // holds of the declared text, and no more, but do not read it as a
    // time: it is not the item it claims to be.
    std::span<const uint8_t> rest = reader.ReadRest();
    if (rest.size() > header.contentLength) rest = rest.first(header.contentLength);
    out.text = TextOf(rest);
    out.status = kMalformedDer;
    return out;
  }
  std::span<const uint8_t> text;
  if (!reader.ReadBytes(text_length, &text)) {
    return FailedTimeItem(kind);
  }
  out.text = TextOf(text);
  out.status = ParseTimeText(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &out.calendar);
  return out;
}

bool InRange(int64_t value, int64_t low, int64_t high) { return value >= low && value <= high; }

}  // namespace

CalendarTime CurrentCalendarTime() {
  // Decoders start every value from the current time; converting it once
  // a second per thread keeps that off the decoding path.
  thread_local time_t cached_second = static_cast<time_t>(-1);
  thread_local CalendarTime cached;
  const time_t now = time(nullptr);
  if (now != cached_second) {
    struct tm fields = {};
    if (gmtime_r(&now, &fields) == nullptr) return CalendarTime();
    cached =
        CalendarTime{fields.tm_sec,  fields.tm_min,  fields.tm_hour, fields.tm_mday, fields.tm_mon,
                     fields.tm_year, fields.tm_wday, fields.tm_yday, fields.tm_isdst};
    cached_second = now;
  }
  return cached;
}

TimeValue::TimeValue(uint32_t kind) : calendar(CurrentCalendarTime()) {
  (void)FormatTimeText(calendar, kind, &text);
}

StatusCode ParseTimeText(std::string_view text, CalendarTime* calendar) {
  // The text ends at its terminator, as a C string would.
  const size_t end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  size_t year_digits = 0;
  if (text.size() == kUtcTimeTextLength) {
    year_digits = 2;
  } else if (text.size() == kGeneralizedTimeTextLength) {
    year_digits = 4;
  } else {
    return kTimeText;
  }
  const int32_t year = FieldValue(text.substr(0, year_digits));
  const int32_t month = FieldValue(text.substr(year_digits, 2));
  const int32_t day = FieldValue(text.substr(year_digits + 2, 2));
  const int32_t hour = FieldValue(text.substr(year_digits + 4, 2));
  const int32_t minute = FieldValue(text.substr(year_digits + 6, 2));
  const int32_t second = FieldValue(text.substr(year_digits + 8, 2));
  // The final character (normally "Z") is not examined. For a two-digit
  // year the leap-year rule sees the two digits, which is right for every
  // year from 1950 to 2049.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(month, year) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return kTimeText;
  }
  calendar->tm_sec = second;
  calendar->tm_min = minute;
  calendar->tm_hour = hour;
  calendar->tm_mday = day;
  calendar->tm_mon = month - 1;
  if (year_digits == 2) {
    calendar->tm_year = year < 50 ? year + 100 : year;
  } else {
    calendar->tm_year = year - 1900;
  }
  calendar->tm_isdst = 0;
  return 0;
}

StatusCode ParseTimeText(const char* text, CalendarTime* calendar) {
  if (text == nullptr) return kTimeText;
  return ParseTimeText(std::string_view(text), calendar);
}

StatusCode FormatTimeText(const CalendarTime& calendar, uint32_t kind, CryptoBuffer* text) {
  // In 64 bits: adding 1900 or 1 to a hostile field must not overflow.
  const int64_t month = int64_t{calendar.tm_mon} + 1;
  const int64_t rest[] = {month, calendar.tm_mday, calendar.tm_hour, calendar.tm_min,
                          calendar.tm_sec};
  for (int64_t field : rest) {
    if (!InRange(field, 0, 99)) return kTimeText;
  }
  int64_t year = 0;
  size_t expected = 0;
  const char* format = nullptr;
  if (kind == kGeneralizedTimeKind) {
    year = int64_t{calendar.tm_year} + 1900;
    if (!InRange(year, 0, 9999)) return kTimeText;
    format = "%04lld%02lld%02lld%02lld%02lld%02lldZ";
    expected = kGeneralizedTimeTextLength;
  } else if (kind == kUtcTimeKind) {
    // Years since 1900 from 0 to 199 (1900 to 2099) fit two digits.
    if (!InRange(calendar.tm_year, 0, 199)) return kTimeText;
    year = calendar.tm_year <= 99 ? calendar.tm_year : calendar.tm_year - 100;
    format = "%02lld%02lld%02lld%02lld%02lld%02lldZ";
    expected = kUtcTimeTextLength;
  } else {
    return kTimeText;
  }
  char buffer[kGeneralizedTimeTextLength + 1];
  const int written = std::snprintf(
      buffer, sizeof(buffer), format, static_cast<long long>(year), static_cast<long long>(month),
      static_cast<long long>(calendar.tm_mday), static_cast<long long>(calendar.tm_hour),
      static_cast<long long>(calendar.tm_min), static_cast<long long>(calendar.tm_sec));
  if (written < 0 || static_cast<size_t>(written) != expected) return kTimeText;
  *text = CryptoBuffer(reinterpret_cast<const uint8_t*>(buffer), static_cast<uint32_t>(expected));
  return 0;
}

TimeValue DecodeUTCTime(std::span<const uint8_t> item) {
  return DecodeTimeItem(item, kTagUtcTime, kUtcTimeKind, kUtcTimeTextLength);
}

TimeValue DecodeGeneralizedTime(std::span<const uint8_t> item) {
  return DecodeTimeItem(item, kTagGeneralizedTime, kGeneralizedTimeKind,
                        kGeneralizedTimeTextLength);
}

ByteString EncodeUTCTime(const TimeValue& value) { return EncodeItem(kTagUtcTime, {value.text}); }

ByteString EncodeGeneralizedTime(const TimeValue& value) {
  if (value.text.length() != kGeneralizedTimeTextLength) {
    ByteString failed;
    failed.status = kGeneralizedTimeLength;
    return failed;
  }
  return EncodeItem(kTagGeneralizedTime, {value.text});
}

Time DecodeTime(std::span<const uint8_t> item) {
  Time out;
  // Time ::= CHOICE { utcTime UTCTime, generalTime GeneralizedTime }
  if (!item.empty() && item[0] == kTagUtcTime) {
    out.kind = kUtcTimeKind;
    out.value = DecodeUTCTime(item);
  } else if (!item.empty() && item[0] == kTagGeneralizedTime) {
    out.kind = kGeneralizedTimeKind;
    out.value = DecodeGeneralizedTime(item);
  } else {
    // No alternative matches: the Time stays without a value, and its
    // status keeps every reader from reaching for one.
    out.status = kMalformedDer;
    return out;
  }
  out.status = out.value->status;
  return out;
}

namespace {

// The identifier and text a Time writes; false where EncodeTime gives no
// bytes.
bool TimeItem(const Time& time, uint8_t* tag, std::span<const uint8_t>* text) {
  if (!time.value.has_value()) return false;
  *text = time.value->text.span();
  if (time.kind == kUtcTimeKind) {
    *tag = kTagUtcTime;
    return true;
  }
  if (time.kind == kGeneralizedTimeKind && text->size() == kGeneralizedTimeTextLength) {
    *tag = kTagGeneralizedTime;
    return true;
  }
  return false;
}

}  // namespace

uint64_t EncodedSize(const Time& time, EncodingPlan*) {
  uint8_t tag = 0;
  std::span<const uint8_t> text;
  return TimeItem(time, &tag, &text) ? ItemSize(text.size()) : 0;
}

void Write(const Time& time, EncodingPlan*, DerWriter* writer) {
  uint8_t tag = 0;
  std::span<const uint8_t> text;
  if (!TimeItem(time, &tag, &text)) return;
  writer->WriteInPlace(ItemSize(text.size()), [tag, text](uint8_t* out) {
    return PutBytes(PutHeader(out, tag, text.size()), text);
  });
}

ByteString EncodeTime(const Time& time) {
  if (!time.value.has_value()) {
    ByteString failed;
    failed.status = kMalformedDer;
    return failed;
  }
  // The GeneralizedTime encoder reports a text of the wrong length.
  if (time.kind == kGeneralizedTimeKind) return EncodeGeneralizedTime(*time.value);
  return EncodeDer(time);
}

}  // namespace orrery
