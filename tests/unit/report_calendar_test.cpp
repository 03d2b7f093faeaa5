// korvu-report's calendar and bill: local dates and periods across a change
// of summer time and midnight, the price file and its every mistake, and
// exact amounts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "periods.h"
#include "prices.h"
#include "report.h"
#include "rules/job_log_format.h"

namespace korvu {
namespace {

// The local time zone for the life of the object; the one before after it.
class ScopedZone {
 public:
  // The zone is process-wide state, so no other thread may read the environment or convert local
  // times while one of these is made or destroyed. Nested objects restore correctly because scopes
  // end in reverse order.
  explicit ScopedZone(const char* zone) {
    const char* was = std::getenv("TZ");
    // Copied at once: the setenv() below may overwrite or free the text that getenv() points to.
    if (was != nullptr) before_ = was;
    setenv("TZ", zone, 1);
    // localtime_r() need not look at TZ by itself, so the C library is told of each change, here
    // and in the destructor.
    tzset();
  }
  ~ScopedZone() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      // An unset TZ means the system's own zone, while an empty one does not, so a variable that
      // was absent is removed again rather than set to "".
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore the old zone a second time, possibly in the middle of another object's
  // life.
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  // Empty when TZ was not set at all, which is distinct from TZ set to "".
  std::optional<std::string> before_;
};

// A mistyped time in a table throws from value() and fails the test, instead of being compared as
// some default time.
WallTime Utc(const char* text) { return ParseUtcText(text).value(); }

// Turns a missing time into "none", so that the tables can expect a refusal in the same column as
// a time.
std::string Shown(const std::optional<WallTime>& when) { return when ? UtcText(*when) : "none"; }

TEST(ReportCalendarTest, LocalDatesAcrossSummerTime) {
  struct Case {
    const char* zone;
    const char* text;
    const char* start;  // UTC; "none": no date
    // The last second that still belongs to the text, not the first one after it: a day ends at
    // :59:59, "19:00" lasts until 19:00:59, and a text with seconds starts and ends at the same
    // second.
    const char* end;
  } cases[] = {
      {"UTC", "2026-12-24", "2026-12-24T00:00:00Z", "2026-12-24T23:59:59Z"},
      {"Europe/Berlin", "2026-12-24", "2026-12-23T23:00:00Z", "2026-12-24T22:59:59Z"},
      // The day summer time begins has 23 hours, the day it ends 25.
      {"Europe/Berlin", "2027-03-28", "2027-03-27T23:00:00Z", "2027-03-28T21:59:59Z"},
      {"Europe/Berlin", "2027-10-31", "2027-10-30T22:00:00Z", "2027-10-31T22:59:59Z"},
      {"Europe/Berlin", "2027-03", "2027-02-28T23:00:00Z", "2027-03-31T21:59:59Z"},
      {"America/New_York", "2026-12", "2026-12-01T05:00:00Z", "2027-01-01T04:59:59Z"},
      {"Europe/Berlin", "2027-01-01 19:00", "2027-01-01T18:00:00Z", "2027-01-01T18:00:59Z"},
      {"Europe/Berlin", "2027-07-01 19:00:30", "2027-07-01T17:00:30Z", "2027-07-01T17:00:30Z"},
      // The log's own form is UTC whatever the zone.
      {"Europe/Berlin", "2026-12-24T21:30:44Z", "2026-12-24T21:30:44Z", "2026-12-24T21:30:44Z"},
      {"UTC", "2026-02-29", "none", "none"},
      {"UTC", "2026-13", "none", "none"},
      {"UTC", "2026-12-24 24:00", "none", "none"},
      {"UTC", "2026-12-24 23:60", "none", "none"},
      {"UTC", "2026-12-24T21:30", "none", "none"},
      {"UTC", "2026-12-24 21:30:44Z", "none", "none"},
      {"UTC", " 2026-12", "none", "none"},
      {"UTC", "1969-12-31", "none", "none"},
      {"UTC", "tomorrow", "none", "none"},
  };
  for (const Case& c : cases) {
    // Made anew for each row, so that the zone of one row is gone before the next begins.
    const ScopedZone zone(c.zone);
    // The third argument is the present moment, which matters to words such as "today"; no row
    // here uses one, so a fixed time will do.
    EXPECT_EQ(Shown(ParseDate(c.text, DateEnd::Start, WallTime{})), c.start) << c.zone << c.text;
    EXPECT_EQ(Shown(ParseDate(c.text, DateEnd::End, WallTime{})), c.end) << c.zone << c.text;
  }
}

TEST(ReportCalendarTest, TodayAndYesterdayAreLocalDays) {
  const ScopedZone zone("Europe/Berlin");
  // 00:30 on the 1st in Berlin is still the 31st in UTC.
  const WallTime now = Utc("2026-12-31T23:30:00Z");
  EXPECT_EQ(Shown(ParseDate("today", DateEnd::Start, now)), "2026-12-31T23:00:00Z");
  EXPECT_EQ(Shown(ParseDate("yesterday", DateEnd::Start, now)), "2026-12-30T23:00:00Z");
  EXPECT_EQ(Shown(ParseDate("yesterday", DateEnd::End, now)), "2026-12-31T22:59:59Z");
}

// The offset in force at the moment itself decides the label. 22:30 UTC on 2027-03-28 is 00:30 on
// the 29th in Berlin's summer time (+2), though winter time (+1) would still give 23:30 on the
// 28th. Likewise 23:00 UTC on Sunday 2027-01-03 is already Monday there, and so week 1.
TEST(ReportCalendarTest, PeriodsAreLocal) {
  const ScopedZone zone("Europe/Berlin");
  struct Case {
    const char* when;
    Period period;
    const char* label;
  } cases[] = {
      {"2026-12-31T23:30:00Z", Period::Day, "2027-01-01"},
      {"2026-12-31T22:59:59Z", Period::Day, "2026-12-31"},
      {"2026-12-31T23:30:00Z", Period::Month, "2027-01"},
      // ISO weeks: 2027-01-01 (a Friday) is in the last week of 2026.
      {"2026-12-31T23:30:00Z", Period::Week, "2026-W53"},
      {"2027-01-03T23:00:00Z", Period::Week, "2027-W01"},
      {"2027-03-28T22:30:00Z", Period::Day, "2027-03-29"},
  };
  for (const Case& c : cases) EXPECT_EQ(PeriodOf(Utc(c.when), c.period), c.label) << c.when;
  EXPECT_EQ(ParsePeriod("week"), Period::Week);
  EXPECT_EQ(ParsePeriod("year"), std::nullopt);
}

TEST(ReportPricesTest, RulesAndTheirChoice) {
  // The dates after "from" are local; in UTC the rows on either side of midnight fall exactly on
  // the boundary.
  const ScopedZone zone("UTC");
  std::string problem;
  const std::optional<PriceList> prices = ParsePrices(
      "# the print rooms' prices\n"
      "currency EUR 2\n"
      "sheet 0.10\n"
      "ink 0.002   # a fifth of a cent\n"
      "room lab sheet 0.05\n"
      "from 2027-01 ink 0.003\n"
      "room attic from 2027-01-15 sheet 1\n",
      WallTime{}, problem);
  ASSERT_TRUE(prices) << problem;
  EXPECT_EQ(prices->currency, "EUR");
  struct Case {
    Supply supply;
    const char* room;
    const char* when;
    // In ten-thousandths of the currency's smallest unit: with 2 decimals, 0.10 EUR is 10 cents,
    // hence 100000, and 0.002 EUR is 2000.
    long long price;
  } cases[] = {
      {Supply::Paper, "east", "2026-12-31T23:59:59Z", 100000},
      {Supply::Paper, "lab", "2026-12-01T00:00:00Z", 50000},
      {Supply::Paper, "/srv/print/lab/", "2026-12-01T00:00:00Z", 50000},  // its last name
      {Supply::Ink, "east", "2026-12-31T23:59:59Z", 2000},
      {Supply::Ink, "east", "2027-01-01T00:00:00Z", 3000},
      {Supply::Ink, "lab", "2027-02-01T00:00:00Z", 3000},
      {Supply::Paper, "attic", "2027-01-14T23:59:59Z", 100000},
      {Supply::Paper, "attic", "2027-01-15T00:00:00Z", 1000000},
  };
  // A rule counts only for its own supply, room and dates. The lab's rule names sheets alone, so
  // its ink in February costs the general 0.003; the attic pays the general 0.10 a sheet until its
  // own rule begins on the 15th.
  for (const Case& c : cases) {
    EXPECT_EQ(prices->PriceOf(c.supply, c.room, Utc(c.when)), c.price) << c.room << " " << c.when;
  }
}

// A mistake in a line is reported with that line's number, counted from 1; a missing general price
// belongs to no line and has none. The decimals allowed are the currency's own plus four, so a
// currency with 0 takes 4.
TEST(ReportPricesTest, EveryMistakeIsNamedByItsLine) {
  struct Case {
    const char* text;
    const char* problem;
  } cases[] = {
      {"sheet 0.10\n", "no price for an ink unit in every room and always (a line \"ink PRICE\")"},
      {"ink 1\nroom lab sheet 1\n",
       "no price for a sheet in every room and always (a line "
       "\"sheet PRICE\")"},
      {"sheet 0.1\nink 0.0000001\n", "2: not a price of at most 6 decimals: 0.0000001"},
      {"currency JPY 0\nsheet 10\nink 0.5\nink 0.00001\n",
       "4: not a price of at most 4 decimals: 0.00001"},
      {"sheet -1\nink 1\n", "1: not a price of at most 6 decimals: -1"},
      {"sheet 1e3\nink 1\n", "1: not a price of at most 6 decimals: 1e3"},
      {"sheet .5\nink 1\n", "1: not a price of at most 6 decimals: .5"},
      {"sheet 5.\nink 1\n", "1: not a price of at most 6 decimals: 5."},
      {"sheet 1000000000000\nink 1\n", "1: not a price of at most 6 decimals: 1000000000000"},
      {"sheet 1\nink 1\nsheet 2\n", "3: a second price for the same room, date and supply"},
      {"sheet 1\nink 1\ntoner 2\n", "3: expected \"sheet\" or \"ink\", found \"toner\""},
      {"sheet\nink 1\n", "1: \"sheet\" takes one price"},
      {"sheet 1 2\nink 1\n", "1: \"sheet\" takes one price"},
      {"sheet 1\nink 1\nroom\n", "3: \"room\" needs a name"},
      {"sheet 1\nink 1\nfrom 2027-02-30 ink 2\n", "3: not a date: 2027-02-30"},
      {"sheet 1\nink 1\nfrom\n", "3: \"from\" needs a date"},
      {"currency EUR\nsheet 1\nink 1\n", "1: \"currency\" takes a name and its decimals, 0 to 6"},
      {"currency EUR 7\nsheet 1\nink 1\n", "1: \"currency\" takes a name and its decimals, 0 to 6"},
      {"currency EUR 2\ncurrency USD 2\n", "2: a second currency"},
  };
  for (const Case& c : cases) {
    std::string problem;
    EXPECT_FALSE(ParsePrices(c.text, WallTime{}, problem)) << c.text;
    EXPECT_EQ(problem, c.problem) << c.text;
  }
}

TEST(ReportPricesTest, AmountsAreExactAndRoundedOnce) {
  struct Case {
    // Halves round away from zero: 4999 is 0.4999 of a cent and gives 0.00, 5000 gives 0.01 and
    // -5000 gives -0.01. The row with 2^100 is beyond 64 bits and beyond the exact range of a
    // double, so it holds only if the whole path uses wider integers.
    Amount amount;  // ten-thousandths of the smallest unit
    int decimals;
    const char* text;
  } cases[] = {
      {0, 2, "0.00"},      {4999, 2, "0.00"},
      {5000, 2, "0.01"},   {1234560000, 2, "1234.56"},
      {-5000, 2, "-0.01"}, {123450000, 0, "12345"},
      {7, 3, "0.000"},     {Amount{1} << 100, 2, "1267650600228229401496703.21"},
  };
  for (const Case& c : cases) EXPECT_EQ(MoneyText(Rounded(c.amount), c.decimals), c.text);
}

}  // namespace
}  // namespace korvu
