/*
 * Tests the DER time module: ParseTimeText checks UTCTime or GeneralizedTime text into calendar
 * fields, FormatTimeText writes fields back as text, and TimeValue pairs a calendar with its text.
 * DecodeTime and EncodeTime move a Time (kind, optional value, status) to and from a tagged item.
 * TimeItem builds items whose length octet may disagree with their content, so the decode table
 * can probe malformed lengths. Each test checks the returned status and what the call leaves in
 * its outputs when it refuses. For accepted items, decoding then encoding must return the input
 * bytes.
 */
#include "der/time_value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/der.h"
#include "tests/support/pem.h"
#include "tests/support/vector_files.h"

namespace orrery {
namespace {

using test_support::Hex;

std::string TextOf(const CryptoBuffer& text) {
  // The bytes are copied one for one into a string, so a text can be compared with a string
  // literal.
  return std::string(text.bytes.begin(), text.bytes.end());
}

// An item of `tag` whose length octet is `length_octet` and whose content
// is `text` (the length octet is written as given, so it may lie).
std::vector<uint8_t> TimeItem(uint8_t tag, int length_octet, const std::string& text) {
  std::vector<uint8_t> item = {tag};
  // A negative length_octet leaves the length out, so the item can end right after its identifier,
  // as in the "identifier only" row.
  if (length_octet >= 0) item.push_back(static_cast<uint8_t>(length_octet));
  item.insert(item.end(), text.begin(), text.end());
  return item;
}

// Year since 1900, month 0-11, day, hour, minute, second.
struct Fields {
  int32_t year, month, day, hour, minute, second;
};

void ExpectFields(const CalendarTime& calendar, const Fields& want) {
  EXPECT_EQ(calendar.tm_year, want.year);
  EXPECT_EQ(calendar.tm_mon, want.month);
  EXPECT_EQ(calendar.tm_mday, want.day);
  EXPECT_EQ(calendar.tm_hour, want.hour);
  EXPECT_EQ(calendar.tm_min, want.minute);
  EXPECT_EQ(calendar.tm_sec, want.second);
  // Every successful parse must leave tm_isdst at 0.
  EXPECT_EQ(calendar.tm_isdst, 0);
}

TEST(TimeValueTest, ParseTimeText) {
  struct Row {
    const char* text;
    StatusCode status;
    Fields fields;  // on success
  };
  // Two-digit years below 50 fall in 20xx: "49…" gives tm_year 149 (2049) and "50…" gives 50
  // (1950). Leap days follow the Gregorian rule: 2000 and 2096 pass, while 2001, 1900 and 2100 are
  // refused.
  const Row rows[] = {
      {"991231235959Z", 0, {99, 11, 31, 23, 59, 59}},
      {"491231235959Z", 0, {149, 11, 31, 23, 59, 59}},
      {"500101000000Z", 0, {50, 0, 1, 0, 0, 0}},
      {"000229120000Z", 0, {100, 1, 29, 12, 0, 0}},
      {"010229120000Z", kTimeText, {}},
      {"20000229000000Z", 0, {100, 1, 29, 0, 0, 0}},
      {"19000229000000Z", kTimeText, {}},
      {"21000229000000Z", kTimeText, {}},
      {"20960229000000Z", 0, {196, 1, 29, 0, 0, 0}},
      {"19991130000000Z", 0, {99, 10, 30, 0, 0, 0}},
      {"19991131000000Z", kTimeText, {}},
      {"991301000000Z", kTimeText, {}},
      {"990001000000Z", kTimeText, {}},
      {"990100000000Z", kTimeText, {}},
      {"991231240000Z", kTimeText, {}},
      {"991231236000Z", kTimeText, {}},
      {"991231235960Z", kTimeText, {}},
      // The last character is not examined.
      {"991231235959X", 0, {99, 11, 31, 23, 59, 59}},
      // Fields are read as atoi reads them: blanks and a sign first, then
      // digits up to the first other character.
      {" 91231235959Z", 0, {109, 11, 31, 23, 59, 59}},
      {"99+1 1235959Z", 0, {99, 0, 1, 23, 59, 59}},
      {"9912312359-1Z", kTimeText, {}},
      {"99123123595Z", kTimeText, {}},
      // Fifteen characters are the four-digit form: year 9912, month 31.
      {"99123123595900Z", kTimeText, {}},
      {"", kTimeText, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CalendarTime calendar;
    // These values act as markers: tm_wday and tm_yday must survive every call, and tm_year -5
    // shows that a refused text writes no field.
    calendar.tm_wday = 3;
    calendar.tm_yday = 77;
    calendar.tm_year = -5;
    const StatusCode status = ParseTimeText(row.text, &calendar);
    EXPECT_EQ(status, row.status);
    if (status == 0) {
      ExpectFields(calendar, row.fields);
    } else {
      EXPECT_EQ(calendar.tm_year, -5) << "a failed check leaves the fields";
    }
    EXPECT_EQ(calendar.tm_wday, 3);
    EXPECT_EQ(calendar.tm_yday, 77);
  }
}

TEST(TimeValueTest, ParseTimeTextStopsAtTheTerminator) {
  CalendarTime calendar;
  // The 13-byte view holds a NUL after "991231". Reading stops there, which leaves only 6
  // characters, and that text is refused.
  EXPECT_EQ(ParseTimeText(std::string_view("991231\0"
                                           "35959Z",
                                           13),
                          &calendar),
            kTimeText);
  // A null text is refused with kTimeText.
  EXPECT_EQ(ParseTimeText(static_cast<const char*>(nullptr), &calendar), kTimeText);
}

TEST(TimeValueTest, FormatTimeText) {
  struct Row {
    const char* name;
    CalendarTime calendar;
    uint32_t kind;
    StatusCode status;
    const char* text;  // "" when untouched
  };
  // Fields in struct tm order: sec, min, hour, mday, mon, year, ...
  const Row rows[] = {
      {"utc", {8, 7, 6, 5, 2, 104}, kUtcTimeKind, 0, "040305060708Z"},
      {"generalized", {8, 7, 6, 5, 2, 104}, kGeneralizedTimeKind, 0, "20040305060708Z"},
      {"utc 1950", {0, 0, 0, 1, 0, 50}, kUtcTimeKind, 0, "500101000000Z"},
      {"utc 2099", {0, 0, 0, 1, 0, 199}, kUtcTimeKind, 0, "990101000000Z"},
      {"utc 1900", {0, 0, 0, 1, 0, 0}, kUtcTimeKind, 0, "000101000000Z"},
      {"generalized 9999", {0, 0, 0, 1, 0, 8099}, kGeneralizedTimeKind, 0, "99990101000000Z"},
      {"unknown kind", {8, 7, 6, 5, 2, 104}, 2, kTimeText, ""},
      // Fields the forms cannot hold are refused rather than written long.
      {"utc 2100", {0, 0, 0, 1, 0, 200}, kUtcTimeKind, kTimeText, ""},
      {"utc before 1900", {0, 0, 0, 1, 0, -1}, kUtcTimeKind, kTimeText, ""},
      {"generalized 10000", {0, 0, 0, 1, 0, 8100}, kGeneralizedTimeKind, kTimeText, ""},
      {"generalized year -1", {0, 0, 0, 1, 0, -1901}, kGeneralizedTimeKind, kTimeText, ""},
      {"largest year", {0, 0, 0, 1, 0, INT_MAX}, kGeneralizedTimeKind, kTimeText, ""},
      {"largest month", {0, 0, 0, 1, INT_MAX, 104}, kUtcTimeKind, kTimeText, ""},
      {"negative second", {-1, 0, 0, 1, 0, 104}, kUtcTimeKind, kTimeText, ""},
      {"three-digit day", {0, 0, 0, 100, 0, 104}, kGeneralizedTimeKind, kTimeText, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CryptoBuffer text;
    EXPECT_EQ(FormatTimeText(row.calendar, row.kind, &text), row.status);
    // On refusal the buffer stays empty, so the "" rows check that nothing was written.
    EXPECT_EQ(TextOf(text), row.text);
  }
}

TEST(TimeValueTest, NewValueHoldsTheCurrentTime) {
  for (uint32_t kind : {kUtcTimeKind, kGeneralizedTimeKind}) {
    SCOPED_TRACE(kind);
    // The kind-only constructor stamps the current time, so tm_year of at least 124 means a year
    // from 2024 on.
    const TimeValue now(kind);
    EXPECT_EQ(now.status, 0u);
    EXPECT_GE(now.calendar.tm_year, 124);
    ASSERT_EQ(now.text.length(), kind == kUtcTimeKind ? 13u : 15u);
    // parsed starts as a copy of the calendar, so the fields ParseTimeText leaves alone (weekday,
    // day of year) already match and the whole structs can be compared.
    CalendarTime parsed = now.calendar;
    EXPECT_EQ(ParseTimeText(TextOf(now.text), &parsed), 0u);
    EXPECT_EQ(parsed, now.calendar);
  }
}

TEST(TimeValueTest, DecodeTime) {
  struct Row {
    const char* name;
    std::vector<uint8_t> item;
    StatusCode status;
    bool has_value;
    uint8_t kind;
    const char* text;  // nullptr: the formatted time of decoding
    Fields fields;     // when status is 0
  };
  // clang-format off
  const Row rows[] = {
      {"utc", TimeItem(0x17, 13, "991231235959Z"), 0, true, 0, "991231235959Z",
       {99, 11, 31, 23, 59, 59}},
      {"generalized", TimeItem(0x18, 15, "20000229000000Z"), 0, true, 1, "20000229000000Z",
       {100, 1, 29, 0, 0, 0}},
      {"utc fails its check", TimeItem(0x17, 13, "010229120000Z"), kTimeText, true, 0,
       "010229120000Z", {}},
      {"generalized fails its check", TimeItem(0x18, 15, "19000229000000Z"), kTimeText, true, 1,
       "19000229000000Z", {}},
      {"utc with 14 characters", TimeItem(0x17, 14, "9912312359590Z"), kMalformedDer, true, 0,
       nullptr, {}},
      {"utc with an offset", TimeItem(0x17, 17, "991231235959+0800"), kMalformedDer, true, 0,
       nullptr, {}},
      {"generalized with fractions", TimeItem(0x18, 17, "20000229000000.5Z"), kMalformedDer,
       true, 1, nullptr, {}},
      {"utc tag, generalized length", TimeItem(0x17, 15, "20000229000000Z"), kMalformedDer, true,
       0, nullptr, {}},
      // The length octet disagrees with the item's size: the text is what
      // the item holds of it, and the item is refused.
      {"length octet short", TimeItem(0x17, 12, "991231235959Z"), kMalformedDer, true, 0,
       "991231235959", {}},
      {"length octet long", TimeItem(0x17, 14, "991231235959Z"), kMalformedDer, true, 0,
       "991231235959Z", {}},
      {"long-form length", TimeItem(0x17, 0x81, "\x0D" "99123123595Z"), kMalformedDer, true, 0,
       "99123123595Z", {}},
      {"indefinite length", TimeItem(0x17, 0x80, "991231235959Z"), kMalformedDer, true, 0, "",
       {}},
      {"generalized, length octet short", TimeItem(0x18, 13, "20000229000000Z"), kMalformedDer,
       true, 1, "2000022900000", {}},
      {"identifier only", TimeItem(0x17, -1, ""), kMalformedDer, true, 0, nullptr, {}},
      // Neither alternative: no value at all.
      {"not a time", TimeItem(0x04, 13, "991231235959Z"), kMalformedDer, false, 0, nullptr, {}},
      {"empty", {}, kMalformedDer, false, 0, nullptr, {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The Time and its value carry the same status, checked separately below.
    const Time time = DecodeTime(std::span<const uint8_t>(row.item));
    EXPECT_EQ(time.status, row.status);
    // ASSERT stops the row before an empty optional is dereferenced.
    ASSERT_EQ(time.value.has_value(), row.has_value);
    if (!row.has_value) continue;
    EXPECT_EQ(time.kind, row.kind);
    EXPECT_EQ(time.value->status, row.status);
    if (row.text != nullptr) {
      // When the length octet lies, the text is what the item holds. Claiming 12 keeps 12 of the
      // 13 characters, claiming 14 keeps all 13 present, and the indefinite form 0x80 keeps none.
      EXPECT_EQ(TextOf(time.value->text), row.text);
    } else {
      // The value holds the time of decoding, formatted in its kind.
      EXPECT_EQ(time.value->text.length(), row.kind == 0 ? 13u : 15u);
      EXPECT_GE(time.value->calendar.tm_year, 124);
    }
    if (row.status == 0) {
      ExpectFields(time.value->calendar, row.fields);
      // Only accepted rows are round-tripped, because a refused value holds the time of decoding,
      // not the item's text.
      EXPECT_EQ(EncodeTime(time).bytes, row.item) << "decoding and encoding give the bytes back";
    } else {
      // A value whose text failed its check keeps the current time, not the fields read from the
      // text.
      EXPECT_GE(time.value->calendar.tm_year, 124) << "a failed decoding keeps the current time";
    }
  }
}

TEST(TimeValueTest, EveryPrefixOfATimeIsRefused) {
  for (const std::vector<uint8_t>& full :
       {TimeItem(0x17, 13, "991231235959Z"), TimeItem(0x18, 15, "20040305060708Z")}) {
    // size runs from 0 to one short of the full item, so the empty input and the identifier alone
    // are included; no prefix may decode.
    for (size_t size = 0; size < full.size(); ++size) {
      SCOPED_TRACE(size);
      std::vector<uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
      // shrink_to_fit asks to drop spare capacity, so a read past the prefix is more likely to
      // leave the allocation, where a memory sanitizer reports it.
      prefix.shrink_to_fit();
      EXPECT_EQ(DecodeTime(std::span<const uint8_t>(prefix)).status, kMalformedDer);
    }
  }
}

TEST(TimeValueTest, EncodeTime) {
  // Each value has a default calendar and the given text; the expected items below carry only that
  // text.
  const auto value = [](const char* text) {
    return TimeValue(CalendarTime(), CryptoBuffer(reinterpret_cast<const uint8_t*>(text),
                                                  static_cast<uint32_t>(std::strlen(text))));
  };
  struct Row {
    const char* name;
    uint8_t kind;
    std::optional<TimeValue> value;
    StatusCode status;
    const char* item;
  };
  // An item is the tag (18 GeneralizedTime, 17 UTCTime), a length octet (0F = 15, 0D = 13) and the
  // text's ASCII codes. A 13-character GeneralizedTime is refused with kGeneralizedTimeLength,
  // while UTCTime's length is not checked ("0403" encodes as 17 04 30 34 30 33). Kind 2 yields
  // status 0 and no bytes.
  const Row rows[] = {
      {"generalized", 1, value("20040305060708Z"), 0,
       "18 0F 32 30 30 34 30 33 30 35 30 36 30 37 30 38 5A"},
      {"generalized of 13 characters", 1, value("040305060708Z"), kGeneralizedTimeLength, ""},
      {"utc", 0, value("040305060708Z"), 0, "17 0D 30 34 30 33 30 35 30 36 30 37 30 38 5A"},
      {"utc text length not tested", 0, value("0403"), 0, "17 04 30 34 30 33"},
      {"other kind", 2, value("040305060708Z"), 0, ""},
      {"no value", 0, std::nullopt, kMalformedDer, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Time time;
    time.kind = row.kind;
    time.value = row.value;
    const ByteString item = EncodeTime(time);
    EXPECT_EQ(item.status, row.status);
    EXPECT_EQ(Hex(item), row.item);
  }
}

TEST(TimeValueTest, TimeCopiesAreDeep) {
  // A 13-character UTCTime item holding "991231235959Z".
  Time original = DecodeTime(ByteString::FromHex("17 0D 39 39 31 32 33 31 32 33 35 39 35 39 5A"));
  ASSERT_EQ(original.status, 0u);
  Time copy = original;
  // Changing the original's first text byte must not reach the copy's bytes.
  original.value->text.bytes[0] = '0';
  EXPECT_EQ(TextOf(copy.value->text), "991231235959Z");
  Time empty;
  // Assigning a default Time clears the value and resets kind to 0.
  copy = empty;
  EXPECT_FALSE(copy.value.has_value());
  EXPECT_EQ(copy.kind, 0);
}

}  // namespace
}  // namespace orrery
