// Line profiles: what a written profile reads back as, and the line and key a bad one names.

#include "production/line_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/simulator.h"

namespace tavrin {
namespace {

using ::testing::HasSubstr;

// Follows a profile from text to usable settings and checks every stage with literal TOML.
// LineProfileText turns a profile into text, and ParseLineProfile turns text back into a profile;
// ReadLineProfile does the same from a file. Parsing judges single values by type and range.
// LineProfileForm and LineStationFolder then judge what the values amount to: whether they make a
// form the station takes, and whether the folder exists and can be written. A refusal at each
// stage is an empty optional plus a text in the caller's error string, so most tests parse first
// and hand the result on.
TEST(LineProfile, AWrittenProfileReadsBackToTheSameValues) {
  LineProfile profile;
  profile.Form.Model = "ODM_CUSTOM";
  profile.Form.PrivateLabel = 42;
  profile.Form.PrivateLabelGiven = true;
  profile.Form.Serial = "E823050101";
  profile.Form.Languages = "Chinese, English";
  profile.Form.DefaultLanguage = "English";
  profile.Form.KeepChargeCount = true;
  profile.Form.Splice = true;
  // The second row holds quotes and a backslash, so it comes back equal only if the writer escapes
  // both and the reader undoes it.
  profile.Form.SpliceRows = {"1=1,2,3,4,5,6,7,8,9,10,11,12", "2=\"quoted\" \\ text"};
  // Slot 12 is here for its order: sorted as text the numbers would run 1, 12, 2, and the
  // comparison by index below would fail.
  profile.Slots = {{1, "1-1.1"}, {2, "1-1.2"}, {12, "3-2.4.1"}};
  profile.Batch = "WO \"2305\" 批次";
  // Compared unchanged at the end: parsing keeps the folder as it was typed, and only
  // LineStationFolder resolves it.
  profile.Folder = "../line \"3\"";

  std::string error;
  // The second argument is only the name that errors carry; no batch.toml exists on disk here.
  const std::optional<LineProfile> back =
      ParseLineProfile(LineProfileText(profile), "batch.toml", error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Batch, profile.Batch);
  EXPECT_EQ(back->Form.Model, "ODM_CUSTOM");
  EXPECT_EQ(back->Form.PrivateLabel, 42);
  EXPECT_TRUE(back->Form.PrivateLabelGiven);
  EXPECT_EQ(back->Form.Serial, "E823050101");
  EXPECT_EQ(back->Form.Languages, "Chinese, English");
  EXPECT_EQ(back->Form.DefaultLanguage, "English");
  // Not set above while KeepChargeCount is, so a writer or reader that mixed up the two keys would
  // show here.
  EXPECT_FALSE(back->Form.KeepPrintCount);
  EXPECT_TRUE(back->Form.KeepChargeCount);
  EXPECT_TRUE(back->Form.Splice);
  EXPECT_EQ(back->Form.SpliceRows, profile.Form.SpliceRows);
  // An assertion that ends the test, because the loop indexes three slots and would read past a
  // shorter list.
  ASSERT_EQ(back->Slots.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back->Slots[i].Number, profile.Slots[i].Number);
    EXPECT_EQ(back->Slots[i].UsbPort, profile.Slots[i].UsbPort);
  }
  EXPECT_EQ(back->Folder, profile.Folder);
}

// The lease: 20 without the key, written back only when it is another.
TEST(LineProfile, TheLeaseIsTwentyUnlessTheProfileSaysAndReadsBack) {
  std::string error;
  const std::optional<LineProfile> plain =
      ParseLineProfile("serial = \"E823050001\"\n", "p", error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->Lease, 20);
  // The search covers the whole text, so the word may not turn up in the header comment either.
  EXPECT_EQ(LineProfileText(*plain).find("lease"), std::string::npos);
  // 1 and 1000 are the ends of the accepted range, 7 a value between them; 0 and 1001 are refused
  // among the bad profiles.
  for (const int lease : {1, 7, 1000}) {
    LineProfile profile = *plain;
    profile.Lease = lease;
    const std::optional<LineProfile> back = ParseLineProfile(LineProfileText(profile), "p", error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->Lease, lease);
  }
}

// A profile started again is the same batch: its key, else its file's name and first serial.
TEST(LineProfile, TheBatchIsTheKeyElseTheFileNameAndTheFirstSerial) {
  std::string error;
  // The name passed in is a full path, yet the batch below starts with "wo.toml": only the last
  // part counts, so the same file in another folder is still the same batch. LineProfileBatch gets
  // just the profile, which therefore has to remember its name.
  std::optional<LineProfile> profile =
      ParseLineProfile("serial = \"E823050101\"\n", "/srv/line/wo.toml", error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(LineProfileBatch(*profile), "wo.toml E823050101");
  // With the key given, neither the file's name nor the serial enters the batch, so either may
  // change without starting a new one.
  profile = ParseLineProfile("serial = \"E823050101\"\nbatch = \"WO-2305-17\"\n", "wo.toml", error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(LineProfileBatch(*profile), "WO-2305-17");
}

TEST(LineProfile, WhatIsLeftOutBesideTheSerialTakesTheDefaultsOfTheCommandLine) {
  std::string error;
  const std::optional<LineProfile> profile =
      ParseLineProfile("serial = \"E823050001\"\n", "serial.toml", error);
  ASSERT_TRUE(profile) << error;
  // Compared with a default FormValues instead of a literal, so the test still holds when the
  // default model changes.
  EXPECT_EQ(profile->Form.Model, FormValues{}.Model);
  EXPECT_EQ(profile->Form.Serial, "E823050001");
  // This flag is what tells a profile without the private-label key from one that names a label.
  EXPECT_FALSE(profile->Form.PrivateLabelGiven);
  EXPECT_TRUE(profile->Slots.empty());
}

// A written profile is one double-quoted text or one value a line, as the docs show it.
TEST(LineProfile, AWrittenProfileHasItsTextsInDoubleQuotes) {
  LineProfile profile;
  profile.Form.Model = "K21";
  profile.Form.Serial = "E823050101";
  // The second row contains a real line break. It has to be written as the escape \n, or the array
  // would spill over onto a second line.
  profile.Form.SpliceRows = {"0=0,18,18,18,0,282,568,854,854,568,282,0", "1=a\nb"};
  // Given out of order on purpose; the text below must list 2 before 12.
  profile.Slots = {{12, "1-1.12"}, {2, "1-1.2"}};
  const std::string text = LineProfileText(profile);
  // Serial follows model directly: private-label, whose place is between them, is left out when no
  // label was given.
  EXPECT_THAT(text, HasSubstr("# A Tavrin line profile: tavrin-cli line --profile FILE, tavrin "
                              "--line FILE.\nmodel = \"K21\"\nserial = \"E823050101\"\n"));
  EXPECT_THAT(text, HasSubstr("\nsplice-row = [\"0=0,18,18,18,0,282,568,854,854,568,282,0\", "
                              "\"1=a\\nb\"]\n"));
  // Neither this key nor keep-print-count was set above: values at their defaults are still
  // written out, unlike private-label and lease.
  EXPECT_THAT(text, HasSubstr("\nlanguages = \"Chinese\"\n"));
  EXPECT_THAT(text, HasSubstr("\nkeep-print-count = false\n"));
  // In TOML a key after a table header belongs to that table, so any top-level key written below
  // [slots] would be read as a slot.
  EXPECT_THAT(text, HasSubstr("\n[slots]\n2 = \"1-1.2\"\n12 = \"1-1.12\"\n"));
  // TOML also has single-quoted texts and, checked on the next line, triple-quoted ones. Both
  // searches cover the whole text, so no value or comment may contain either mark.
  EXPECT_EQ(text.find('\''), std::string::npos) << text;
  EXPECT_EQ(text.find("\"\"\""), std::string::npos) << text;
  std::string error;
  // The substring checks above would pass on text that is broken elsewhere; this shows that the
  // whole of it parses.
  EXPECT_TRUE(ParseLineProfile(text, "written.toml", error)) << error;
}

// One row of a table of refusals, used by two suites: BadLineProfile for texts that parsing
// refuses, RefusedProfileForm for texts that parse but make no form. Name becomes part of the
// test's name, so within a suite it must be unique and made of letters, digits or underscores.
struct BadProfile {
  const char* Name;
  const char* Text;
  // Matched as a substring, so a row may stop after the part that matters, as "p.toml:2:" does.
  const char* Names;  // what the error must say: the file, the line and the key
};

class BadLineProfile : public ::testing::TestWithParam<BadProfile> {};

// The name "p.toml" is fixed because every row's expected text starts with it. A missing key has
// no line, so its error reads "p.toml: key" without a number. Many rows leave out the serial and
// still expect their own key to be named: a bad value has to be reported ahead of the missing
// serial.
TEST_P(BadLineProfile, IsRefusedWithItsLineAndKey) {
  std::string error;
  EXPECT_FALSE(ParseLineProfile(GetParam().Text, "p.toml", error));
  EXPECT_THAT(error, HasSubstr(GetParam().Names));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, BadLineProfile, ::testing::Values(
    BadProfile{"NotToml", "model = \"K20\"\nserial = E823\n", "p.toml:2:"},
    BadProfile{"Empty", "", "p.toml: key \"serial\" is missing: a profile names its batch's first serial, a serial of 10 characters, such as E823050001"},
    BadProfile{"WithoutSerial", "model = \"K20\"\n[slots]\n1 = \"1-1\"\n", "p.toml: key \"serial\" is missing: "},
    BadProfile{"ValueNotQuoted", "model = \"K20\"\nserial = E823\n", "p.toml:2: key \"serial\": not TOML: could not determine value type; expected a text in double quotes: a serial of 10 characters, such as \"E823050001\""},
    BadProfile{"ValueMissing", "model = \"K20\"\nserial = \n", "p.toml:2: key \"serial\": not TOML: expected value"},
    BadProfile{"EqualsMissing", "\nmodel \"K20\"\n", "p.toml:2: key \"model\": not TOML: expected '='"},
    BadProfile{"TextNotClosed", "serial = \"E823050001\"\nlanguages = \"Chinese\n", "p.toml:2: key \"languages\": not TOML: "},
    BadProfile{"KeyTwice", "serial = \"E823050001\"\nmodel = \"K20\"\nmodel = \"K21\"\n", "p.toml:3: key \"model\": not TOML: cannot redefine"},
    BadProfile{"FlagNotToml", "serial = \"E823050001\"\nsplice = yes\n", "p.toml:2: key \"splice\": not TOML: could not determine value type; expected true or false"},
    BadProfile{"PortNotQuoted", "serial = \"E823050001\"\n[slots]\n1 = 1-1\n", "p.toml:3: key \"slots.1\": not TOML: "},
    BadProfile{"HeaderNotClosed", "serial = \"E823050001\"\n[slots\n", "p.toml:2: table [slots]: not TOML: expected ']'"},
    BadProfile{"NoKey", "serial = \"E823050001\"\n= 3\n", "p.toml:2: not TOML: "},
    BadProfile{"ModelAsNumber", "model = 21\n", "p.toml:1: key \"model\": expected a text in double quotes: a model's name, such as \"K20\""},
    BadProfile{"LanguagesAsList", "languages = [\"Chinese\"]\n", "p.toml:1: key \"languages\": expected a text in double quotes: languages"},
    BadProfile{"LabelAsText", "private-label = \"5\"\n", "p.toml:1: key \"private-label\": expected a whole number from 1 to 498"},
    BadProfile{"SerialAsFlag", "\n\nserial = true\n", "p.toml:3: key \"serial\": expected a text in double quotes: a serial of 10 characters"},
    BadProfile{"UnknownKey", "model = \"K20\"\n\nlanguage = \"Chinese\"\n", "p.toml:3: unknown key \"language\"; a profile takes model, private-label, serial, languages"},
    BadProfile{"TextAsNumber", "serial = 823050001\n", "p.toml:1: key \"serial\": expected a text"},
    BadProfile{"FlagAsText", "\nsplice = \"yes\"\n", "p.toml:2: key \"splice\": expected true or false"},
    BadProfile{"LabelOutOfRange", "private-label = 499\n", "p.toml:1: key \"private-label\""},
    BadProfile{"RowsNotAList", "splice-row = \"0=1\"\n", "p.toml:1: key \"splice-row\""},
    BadProfile{"RowNotText", "splice-row = [\"0=1\", 2]\n", "p.toml:1: key \"splice-row\": expected texts only"},
    BadProfile{"SlotsNotATable", "slots = 3\n", "p.toml:1: key \"slots\""},
    BadProfile{"SlotNotANumber", "[slots]\nfirst = \"1-1\"\n", "p.toml:2: key \"slots.first\""},
    BadProfile{"SlotZero", "[slots]\n0 = \"1-1\"\n", "p.toml:2: key \"slots.0\""},
    BadProfile{"PortNotText", "[slots]\n1 = 11\n", "p.toml:2: key \"slots.1\""},
    BadProfile{"PortWithANewline", "[slots]\n1 = \"1-1\"\n2 = \"1-2\\n9-9\"\n", "p.toml:3: key \"slots.2\": a USB port has no control characters: \"1-2\\n9-9\""},
    BadProfile{"PortWithEscape", "[slots]\n1 = \"1-1\\u001b[2J\"\n", "p.toml:2: key \"slots.1\": a USB port has no control characters: \"1-1\\x1B[2J\""},
    BadProfile{"PortWithATab", "[slots]\n1 = \"1-1\t\"\n", "p.toml:2: key \"slots.1\": a USB port has no control"},
    BadProfile{"PortWithDelete", "[slots]\n1 = \"1-1\\u007f\"\n", "p.toml:2: key \"slots.1\": a USB port has no control"},
    BadProfile{"PortWithC1", "[slots]\n1 = \"1-1\\u009b\"\n", "p.toml:2: key \"slots.1\": a USB port has no control"},
    BadProfile{"BatchEmpty", "serial = \"E823050001\"\nbatch = \"\"\n", "p.toml:2: key \"batch\": expected a text in double quotes: the batch's lot or work order"},
    BadProfile{"BatchAsNumber", "batch = 17\n", "p.toml:1: key \"batch\": expected a text in double quotes: the batch's lot"},
    BadProfile{"BatchWithANewline", "batch = \"WO\\n17\"\n", "p.toml:1: key \"batch\": expected a text in double quotes: the batch's lot or work order, such as \"WO-2305-17\": 1 to 200 bytes of UTF-8 text without control characters"},
    BadProfile{"BatchTooLong", "batch = \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"\n", "p.toml:1: key \"batch\": expected"},
    BadProfile{"LeaseZero", "lease = 0\n", "p.toml:1: key \"lease\": expected a whole number from 1 to 1000: the serials leased at a time"},
    BadProfile{"LeaseTooLong", "\nlease = 1001\n", "p.toml:2: key \"lease\": expected a whole number from 1 to 1000"},
    BadProfile{"LeaseAsText", "lease = \"20\"\n", "p.toml:1: key \"lease\": expected a whole number from 1 to 1000"},
    BadProfile{"FolderAsNumber", "\nfolder = 3\n", "p.toml:2: key \"folder\": expected a text in double quotes: the station folder's path"},
    BadProfile{"FolderEmpty", "folder = \"\"\n", "p.toml:1: key \"folder\": expected a text in double quotes: the station folder's path"},
    BadProfile{"FolderWithANewline", "folder = \"a\\nb\"\n", "p.toml:1: key \"folder\": expected a text in double quotes: the station folder's path, such as \"/srv/tavrin/line-3\", without control characters"}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST(LineProfile, ValuesThatDescribeNoFormNameTheirLineAndKey) {
  std::string error;
  // Each value is fine alone, so parsing accepts them; only together do they fail, as English is
  // not among the languages listed. The form is where they first meet.
  const std::optional<LineProfile> profile = ParseLineProfile(
      "serial = \"E823050001\"\nlanguages = \"Chinese\"\ndefault-language = \"English\"\n",
      "p.toml", error);
  ASSERT_TRUE(profile) << error;
  EXPECT_FALSE(LineProfileForm(*profile, error));
  EXPECT_THAT(error, HasSubstr("p.toml:3: key \"default-language\": "));

  const std::optional<LineProfile> good = ParseLineProfile(
      "model = \"K20\"\nserial = \"E823050009\"\nlanguages = \"All\"\n", "g.toml", error);
  ASSERT_TRUE(good) << error;
  // The error string was already filled by the refusal above, so success is judged by the returned
  // value and not by an empty string.
  const std::optional<ConfigurationForm> form = LineProfileForm(*good, error);
  ASSERT_TRUE(form) << error;
  EXPECT_EQ(form->SerialText, u"E823050009");
}

// Read as TOML, but a form or a serial the station refuses: the file, line and key, and
// what the key takes, never the window's request to type the serial again.
class RefusedProfileForm : public ::testing::TestWithParam<BadProfile> {};

TEST_P(RefusedProfileForm, NamesItsLineAndKeyInAProfilesWords) {
  std::string error;
  const std::optional<LineProfile> profile = ParseLineProfile(GetParam().Text, "p.toml", error);
  // A row that parsing itself refuses stops here; it belongs in the BadLineProfile table.
  ASSERT_TRUE(profile) << error;
  EXPECT_FALSE(LineProfileForm(*profile, error));
  EXPECT_THAT(error, HasSubstr(GetParam().Names));
  // These are the closing words of the station's own message for a serial of the wrong length,
  // which would show up here if it were passed on as it is.
  EXPECT_THAT(error, ::testing::Not(HasSubstr("请重新输入")));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, RefusedProfileForm, ::testing::Values(
    BadProfile{"ShortSerial", "model = \"K20\"\nserial = \"E82305\"\n", "p.toml:2: key \"serial\": a serial of 10 characters, such as E823050001; \"E82305\" has 6"},
    BadProfile{"LongSerial", "serial = \"E8230500011\"\n", "p.toml:1: key \"serial\": a serial of 10 characters, such as E823050001; \"E8230500011\" has 11"},
    BadProfile{"EmptySerial", "\nserial = \"\"\n", "p.toml:2: key \"serial\": a serial of 10 characters, such as E823050001; \"\" has 0"},
    BadProfile{"SerialWithATab", "serial = \"E82305000\t\"\n", "p.toml:1: key \"serial\": a serial of 10 characters, such as E823050001, printable ASCII only and ending in a four-digit counter; \"E82305000\\t\" is not one"},
    BadProfile{"SerialWithChinese", "serial = \"E8中3050001\"\n", "p.toml:1: key \"serial\": a serial of 10 characters, such as E823050001, printable ASCII only"},
    BadProfile{"CounterWithASpace", "serial = \"E82305 001\"\n", "p.toml:1: key \"serial\": a serial of 10 characters, such as E823050001"},
    BadProfile{"CounterZero", "serial = \"E823050000\"\n", "p.toml:1: key \"serial\": a serial of 10 characters, such as E823050001, whose last four digits count from 0001 to 9999; \"E823050000\" is not one"},
    BadProfile{"PortOfTwoSlots", "serial = \"E823050001\"\n[slots]\n1 = \"1-1\"\n2 = \"1-1\"\n", "p.toml:2: key \"slots\": port 1-1 is listed twice"},
    BadProfile{"UnknownModel", "serial = \"E823050001\"\nmodel = \"K99\"\n", "p.toml:2: key \"model\": "}),
    [](const auto& row) { return std::string(row.param.Name); });
// clang-format on

TEST(LineProfile, OnlyARegularFileIsRead) {
  testing::TempDir folder;
  const auto fifo = folder.path() / "profile.toml";
  // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
  // here does, so a plain open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(ReadLineProfile(fifo, error));  // returns at once instead of waiting for a writer
  EXPECT_THAT(error, HasSubstr("not a readable file"));
  EXPECT_FALSE(ReadLineProfile(folder.path() / "missing.toml", error));

  const auto file = folder.path() / "batch.toml";
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before it is read.
  std::ofstream(file) << "serial = \"E823050007\"\n";
  const std::optional<LineProfile> profile = ReadLineProfile(file, error);
  ASSERT_TRUE(profile) << error;
  EXPECT_EQ(profile->Form.Serial, "E823050007");
}

// The station folder: the profile's "folder" relative to the profile's own folder, the
// working folder without one, and a folder the station cannot use refused at its key.
TEST(LineProfile, TheStationFolderIsTakenFromTheProfilesFolder) {
  testing::TempDir folder;
  std::filesystem::create_directories(folder.path() / "profiles");
  std::filesystem::create_directories(folder.path() / "station");
  std::ofstream(folder.path() / "a-file") << "x";
  const auto file = folder.path() / "profiles" / "batch.toml";
  struct Case {
    const char* Folder;  // null: no key
    std::string Gives;   // the folder, or what the refusal says
  };
  // The folder the process runs in, which is not the one the profile lies in; a profile without
  // the key must give this one.
  const std::string working = std::filesystem::current_path().string();
  // Kept in a variable because a case below stores its c_str() pointer, which has to stay valid
  // through the loop.
  const std::string absolute = (folder.path() / "station").string();
  const Case cases[] = {
      {nullptr, working},
      {"../station", (folder.path() / "station").string()},
      {"../station/", (folder.path() / "station/").string()},
      {absolute.c_str(), absolute},
      {"../missing", file.string() + ":2: key \"folder\": no such folder: " +
                         (folder.path() / "missing").string()},
      {"../a-file",
       file.string() + ":2: key \"folder\": not a folder: " + (folder.path() / "a-file").string()},
  };
  for (const Case& c : cases) {
    std::string text = "serial = \"E823050001\"\n";
    if (c.Folder != nullptr) text += "folder = \"" + std::string(c.Folder) + "\"\n";
    // Opening the stream empties the file, so each case replaces the profile of the one before.
    std::ofstream(file) << text;
    std::string error;
    const std::optional<LineProfile> profile = ReadLineProfile(file, error);
    // Holds for the missing folder and the plain file too: reading a profile does not look at the
    // folder, only LineStationFolder does.
    ASSERT_TRUE(profile) << error;
    // Takes the profile's path as well, since a relative folder is resolved from the directory
    // that holds it.
    const std::optional<std::filesystem::path> station = LineStationFolder(*profile, file, error);
    EXPECT_EQ(station ? station->string() : error, c.Gives) << text;
  }
}

TEST(LineProfile, AStationFolderThatCannotBeWrittenIsRefused) {
  // Root is not bound by the permission bits, so the folder would count as writable and the
  // refusal would not come.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  testing::TempDir folder;
  const auto locked = folder.path() / "locked";
  std::filesystem::create_directories(locked);
  // Read and enter stay allowed, so the folder is found and is a folder; the missing write right
  // is the one thing left to refuse.
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const auto file = folder.path() / "batch.toml";
  std::ofstream(file) << "serial = \"E823050001\"\nfolder = \"locked\"\n";
  std::string error;
  const std::optional<LineProfile> profile = ReadLineProfile(file, error);
  ASSERT_TRUE(profile) << error;
  EXPECT_FALSE(LineStationFolder(*profile, file, error));
  EXPECT_EQ(error,
            file.string() + ":2: key \"folder\": not writable by this account: " + locked.string());
  // The two checks just above do not end the test when they fail, so the owner's rights are still
  // restored before the TempDir goes out of scope.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace tavrin
