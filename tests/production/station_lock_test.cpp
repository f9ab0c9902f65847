// The station's lock on a real folder: one holder per station name, free again once the
// holder lets go.

#include "production/station_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

class StationLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tavrin-lock-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(StationLockTest, OneHolderPerStationNameUntilItLetsGo) {
  std::unique_ptr<StationLock> first = TakeStationLock(folder_, "line-1");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(TakeStationLock(folder_, "line-1"), nullptr);
  EXPECT_NE(TakeStationLock(folder_, "line-2"), nullptr);
  first.reset();
  EXPECT_NE(TakeStationLock(folder_, "line-1"), nullptr);
}

TEST_F(StationLockTest, NoStationNameFormsAPath) {
  for (const std::string& name :
       {std::string("../x"), std::string("a/b"), std::string("line\n1"), std::string(300, 'n')}) {
    const std::string file = StationLockName(name);
    EXPECT_EQ(file.find_first_of("/\\\n"), std::string::npos) << file;
    EXPECT_LT(file.size(), 40u);
    EXPECT_NE(TakeStationLock(folder_, name), nullptr) << name;
  }
}

}  // namespace
}  // namespace tavrin
