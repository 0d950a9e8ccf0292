/*
 * Checks how ReadPowerStatus decides whether mains power is on from a tree of power-supply
 * entries, each a folder with a type file and an optional online file. Each case builds its tree
 * in a fresh temporary folder and compares acOnline. Per these cases, an empty tree counts as
 * mains. A battery alone, or a Mains entry reading 0 or nothing, does not. Any non-battery entry
 * reading 1 does.
 */
#include "platform/power_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace praxor {
namespace {

namespace fs = std::filesystem;

struct Supply {
  std::string name;
  std::string type;
  std::string online;  // "" when the entry has no online attribute
};

struct Case {
  const char* what;
  std::vector<Supply> supplies;
  bool acOnline;
};

class PowerStatusTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "power-supply-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const Supply& supply) {
    const fs::path entry = root / supply.name;
    fs::create_directories(entry);
    std::ofstream(entry / "type") << supply.type << "\n";
    // Values end in a newline as sysfs attributes do; an empty online value writes no file at all.
    if (!supply.online.empty()) std::ofstream(entry / "online") << supply.online << "\n";
  }

  fs::path root;
};

TEST_P(PowerStatusTest, TellsMainsFromBattery) {
  for (const Supply& supply : GetParam().supplies) write(supply);
  EXPECT_EQ(ReadPowerStatus(root).acOnline, GetParam().acOnline) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PowerStatusTest,
    ::testing::Values(
        Case{"no supply at all: a desktop", {}, true},
        Case{"laptop plugged in", {{"AC", "Mains", "1"}, {"BAT0", "Battery", ""}}, true},
        Case{"laptop on battery", {{"AC", "Mains", "0"}, {"BAT0", "Battery", ""}}, false},
        Case{"battery without any mains entry", {{"BAT0", "Battery", ""}}, false},
        Case{"USB-C charger", {{"ucsi-source-psy-1", "USB", "1"}, {"BAT0", "Battery", ""}}, true},
        Case{"mains entry that says nothing", {{"AC", "Mains", ""}}, false},
        Case{"only a peripheral's battery-less supply", {{"hid-mouse", "UPS", "1"}}, true},
        Case{"second adapter online", {{"AC0", "Mains", "0"}, {"AC1", "Mains", "1"}}, true}));

TEST(PowerStatusRootTest, AMissingFolderCountsAsMains) {
  // A folder that does not exist reads like a desktop with no supply entries.
  EXPECT_TRUE(ReadPowerStatus("/nonexistent/power_supply").acOnline);
}

}  // namespace
}  // namespace praxor
