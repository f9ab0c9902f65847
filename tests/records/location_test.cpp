// Where the records are, as the operator sees it: a connection string read the way libpq
// reads it, whatever its spelling, and shown without any password.

#include <gtest/gtest.h>

#include <string>

#include "records/records.h"

namespace tavrin::records {
namespace {

struct LocationCase {
  const char* Name;
  const char* Location;
  const char* Shown;
};

void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.Name; }

class RedactedLocations : public ::testing::TestWithParam<LocationCase> {};

TEST_P(RedactedLocations, ShowNoPasswordInAnySpelling) {
  const LocationCase& c = GetParam();
  const std::string shown = RedactedLocation(c.Location);
  EXPECT_EQ(shown, c.Shown);
  for (const char* secret : {"s3cret", "s3%63ret", "cret word", "a b"}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, RedactedLocations, ::testing::Values(
    LocationCase{"UriUserInfo", "postgresql://tavrin:s3cret@db.line/records",
                 "user=tavrin password=*** dbname=records host=db.line"},
    LocationCase{"UriEncodedPassword", "postgres://tavrin:s3%63ret@db/records",
                 "user=tavrin password=*** dbname=records host=db"},
    LocationCase{"UriQuery", "postgresql:///records?host=/tmp&password='a b'&user=x",
                 "user=x password=*** dbname=records host=/tmp"},
    LocationCase{"UriEncodedKey", "postgresql://db/records?pass%77ord=s3cret",
                 "password=*** dbname=records host=db"},
    LocationCase{"KeyWords", "host=db user=tavrin password=s3cret dbname=records",
                 "user=tavrin password=*** dbname=records host=db"},
    LocationCase{"SpacesAroundEquals", "host = db password = s3cret dbname=records",
                 "password=*** dbname=records host=db"},
    LocationCase{"QuotedWithEscapedQuote", "host=db password='s3\\'cret word' user=x",
                 "user=x password=*** host=db"},
    LocationCase{"PasswordFirst", "  password=s3cret host=db", "password=*** host=db"},
    LocationCase{"SslKeyPassword", "host=db sslpassword=s3cret", "host=db sslpassword=***"},
    LocationCase{"ValueWithSpacesQuotedAgain", "host=db options='-c search_path=a\\'s'",
                 "host=db options='-c search_path=a\\'s'"},
    LocationCase{"UnterminatedQuote", "host=db password='s3cret",
                 "(unparsable connection string)"},
    LocationCase{"UnknownKeyInUri", "postgresql://tavrin:s3cret@db/records?bogus=1",
                 "(unparsable connection string)"},
    LocationCase{"SqliteFile", "TavrinRecords.db", "TavrinRecords.db"},
    LocationCase{"SqliteFileWithEquals", "/srv/records=1/line.db", "/srv/records=1/line.db"}),
    [](const auto& param) { return std::string(param.param.Name); });
// clang-format on

}  // namespace
}  // namespace tavrin::records
