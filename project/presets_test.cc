#include "project/presets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "base/error.h"
#include "test_util.h"

namespace panelora {
namespace {

using testing::toolErrorMessage;

using ::testing::ElementsAre;

std::vector<std::string_view> ids(const std::vector<CanvasPreset>& presets) {
  std::vector<std::string_view> out;
  for (const CanvasPreset& preset : presets) out.push_back(preset.id);
  return out;
}

// Every row can be found again: by its id within its platform and kind, and
// by its size (which no other row of the combination has, turned or not).
TEST(PresetTableTest, EveryRowIsFoundByItsIdAndItsSize) {
  auto table = presetTable();
  ASSERT_EQ(table.size(), 22u);
  std::set<std::string_view> seen;
  for (const CanvasPreset& preset : table) {
    SCOPED_TRACE(preset.id);
    EXPECT_TRUE(seen.insert(preset.id).second) << "id twice";
    EXPECT_EQ(findPreset(preset.id, preset.platform, preset.kind), preset);
    EXPECT_EQ(matchingPreset(preset.platform, preset.kind, preset.width, preset.height), preset);
    if (isTurnable(preset.platform, preset.kind)) {
      EXPECT_EQ(matchingPreset(preset.platform, preset.kind, preset.height, preset.width), preset);
    }
  }
}

// A few rows as the stores name them, the inch marks included.
TEST(PresetTableTest, SpotRows) {
  EXPECT_EQ(findPreset("ipad-13", Platform::iOS, GroupKind::screenshots),
            (CanvasPreset{"ipad-13", Platform::iOS, GroupKind::screenshots, "iPad", "iPad 13\"", 2064, 2752,
                          false}));
  EXPECT_EQ(findPreset("header-16x9", Platform::iOS, GroupKind::productPageHeader),
            (CanvasPreset{"header-16x9", Platform::iOS, GroupKind::productPageHeader, "Product Page Header",
                          "16:9 (PNG only)", 5244, 2950, true}));
  EXPECT_EQ(findPreset("play-tablet-7", Platform::android, GroupKind::screenshots),
            (CanvasPreset{"play-tablet-7", Platform::android, GroupKind::screenshots, "Tablet", "7\" Tablet",
                          1200, 1920, false}));
  EXPECT_EQ(
      findPreset("mac-1280", Platform::macOS, GroupKind::screenshots),
      (CanvasPreset{"mac-1280", Platform::macOS, GroupKind::screenshots, "Mac", "Mac", 1280, 800, false}));
}

TEST(PresetsForTest, RowsOfOneCombinationInTableOrder) {
  EXPECT_THAT(ids(presetsFor(Platform::android, GroupKind::screenshots)),
              ElementsAre("play-phone", "play-phone-qhd", "play-tablet-7", "play-tablet-10"));
  EXPECT_THAT(ids(presetsFor(Platform::iOS, GroupKind::searchResults)),
              ElementsAre("search-3x2-max", "search-3x2-min", "search-16x9"));
  EXPECT_EQ(presetsFor(Platform::iOS, GroupKind::screenshots).size(), 8u);
  EXPECT_TRUE(presetsFor(Platform::macOS, GroupKind::featureGraphic).empty());
}

TEST(DefaultPresetTest, FirstRowOfCombinationElseTableFirstRow) {
  struct Case {
    Platform platform;
    GroupKind kind;
    std::string_view id;
  };
  const Case cases[] = {
      {Platform::iOS, GroupKind::screenshots, "iphone-1320"},
      {Platform::iOS, GroupKind::productPageHeader, "header-21x9"},
      {Platform::iOS, GroupKind::searchResults, "search-3x2-max"},
      {Platform::iOS, GroupKind::featureGraphic, "iphone-1320"},
      {Platform::android, GroupKind::screenshots, "play-phone"},
      {Platform::android, GroupKind::featureGraphic, "play-feature"},
      {Platform::android, GroupKind::searchResults, "iphone-1320"},
      {Platform::macOS, GroupKind::screenshots, "mac-2880"},
      {Platform::macOS, GroupKind::productPageHeader, "iphone-1320"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(defaultPreset(c.platform, c.kind).id, c.id) << enumText(c.platform) << " " << enumText(c.kind);
  }
}

TEST(IsTurnableTest, OnlyPhoneAndTabletScreenshots) {
  struct Case {
    Platform platform;
    GroupKind kind;
    bool turnable;
  };
  const Case cases[] = {
      {Platform::iOS, GroupKind::screenshots, true},    {Platform::android, GroupKind::screenshots, true},
      {Platform::macOS, GroupKind::screenshots, false}, {Platform::iOS, GroupKind::productPageHeader, false},
      {Platform::iOS, GroupKind::searchResults, false}, {Platform::android, GroupKind::featureGraphic, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isTurnable(c.platform, c.kind), c.turnable) << enumText(c.platform) << " " << enumText(c.kind);
  }
}

TEST(MatchingPresetTest, MatchesSizeWithinCombinationAndTurnedWhenTurnable) {
  struct Case {
    Platform platform;
    GroupKind kind;
    std::int64_t width, height;
    std::optional<std::string_view> id;
  };
  const Case cases[] = {
      {Platform::iOS, GroupKind::screenshots, 1320, 2868, "iphone-1320"},
      {Platform::iOS, GroupKind::screenshots, 2868, 1320, "iphone-1320"},
      {Platform::android, GroupKind::screenshots, 2560, 1600, "play-tablet-10"},
      {Platform::macOS, GroupKind::screenshots, 1800, 2880, std::nullopt},
      {Platform::macOS, GroupKind::screenshots, 2880, 1800, "mac-2880"},
      {Platform::iOS, GroupKind::productPageHeader, 1646, 3840, std::nullopt},
      {Platform::iOS, GroupKind::productPageHeader, 5244, 2950, "header-16x9"},
      {Platform::iOS, GroupKind::searchResults, 5244, 2950, "search-16x9"},
      {Platform::android, GroupKind::screenshots, 1320, 2868, std::nullopt},
      {Platform::iOS, GroupKind::screenshots, 1000, 1000, std::nullopt},
  };
  for (const Case& c : cases) {
    auto found = matchingPreset(c.platform, c.kind, c.width, c.height);
    std::optional<std::string_view> id;
    if (found) id = found->id;
    EXPECT_EQ(id, c.id) << c.width << "x" << c.height;
  }
  // The row comes back with its own, untransposed size.
  auto turned = matchingPreset(Platform::iOS, GroupKind::screenshots, 2868, 1320);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->width, 1320);
  EXPECT_EQ(turned->height, 2868);
}

TEST(FindPresetTest, IgnoresCaseWithinCombination) {
  EXPECT_EQ(findPreset("IPHONE-1320", Platform::iOS, GroupKind::screenshots).id, "iphone-1320");
  EXPECT_EQ(findPreset("Play-Tablet-7", Platform::android, GroupKind::screenshots).width, 1200);
}

TEST(FindPresetTest, FailureListsTheChoicesOfTheCombination) {
  EXPECT_EQ(toolErrorMessage([] { findPreset("IPHONE-1320", Platform::android, GroupKind::screenshots); }),
            "\"IPHONE-1320\" isn't a Android Screenshots preset. Use one of: play-phone (1080 \u00D7 1920), "
            "play-phone-qhd (1440 \u00D7 2560), play-tablet-7 (1200 \u00D7 1920), play-tablet-10 (1600 "
            "\u00D7 2560)");
  EXPECT_EQ(toolErrorMessage([] {
              findPreset("play-feature", Platform::android, GroupKind::screenshots);
            }).substr(0, 50),
            "\"play-feature\" isn't a Android Screenshots preset.");
  std::string ios = toolErrorMessage([] { findPreset("nope", Platform::iOS, GroupKind::screenshots); });
  EXPECT_TRUE(
      ios.starts_with("\"nope\" isn't a iOS Screenshots preset. Use one of: iphone-1320 (1320 \u00D7 2868), "
                      "iphone-1290 (1290 \u00D7 2796), "))
      << ios;
  EXPECT_TRUE(ios.ends_with(", ipad-11 (1668 \u00D7 2388)")) << ios;
  EXPECT_EQ(toolErrorMessage([] { findPreset("x", Platform::macOS, GroupKind::featureGraphic); }),
            "\"x\" isn't a macOS Feature Graphic preset. Use one of: ");
}

TEST(ParsePlatformTest, AcceptsLooseKeywords) {
  struct Case {
    std::string_view text;
    Platform platform;
  };
  const Case cases[] = {
      {"ios", Platform::iOS},       {"iPhone", Platform::iOS},          {"IPAD", Platform::iOS},
      {"App Store", Platform::iOS}, {"android", Platform::android},     {" Google-Play ", Platform::android},
      {"play", Platform::android},  {"MACOS", Platform::macOS},         {"Mac", Platform::macOS},
      {"OS X", Platform::macOS},    {"Mac App Store", Platform::macOS},
  };
  for (const Case& c : cases) EXPECT_EQ(parsePlatform(c.text), c.platform) << c.text;
}

TEST(ParsePlatformTest, RejectsOthersQuotingTheArgumentAsWritten) {
  for (std::string_view text : {"windows", " Win dows", "", "iOS 17"}) {
    EXPECT_EQ(toolErrorMessage([&] { parsePlatform(text); }),
              "Unknown platform \"" + std::string(text) + "\": use ios, android or macos.");
  }
}

TEST(ParseGroupKindTest, AcceptsLooseKeywords) {
  struct Case {
    std::string_view text;
    GroupKind kind;
  };
  const Case cases[] = {
      {"screenshots", GroupKind::screenshots},
      {"Product Page Header", GroupKind::productPageHeader},
      {"product_page_header", GroupKind::productPageHeader},
      {"productPageHeader", GroupKind::productPageHeader},
      {"search-results", GroupKind::searchResults},
      {"Feature Graphic", GroupKind::featureGraphic},
  };
  for (const Case& c : cases) EXPECT_EQ(parseGroupKind(c.text), c.kind) << c.text;
}

TEST(ParseGroupKindTest, RejectsOthersQuotingTheArgumentAsWritten) {
  for (std::string_view text : {"header", "screenshot", ""}) {
    EXPECT_EQ(toolErrorMessage([&] { parseGroupKind(text); }),
              "Unknown kind \"" + std::string(text) +
                  "\": use screenshots, productPageHeader, searchResults, featureGraphic.");
  }
}

TEST(DisplayWordsTest, LabelsAndKindPlatforms) {
  EXPECT_EQ(platformLabel(Platform::android), "Android");
  EXPECT_EQ(storeName(Platform::macOS), "Mac App Store");
  EXPECT_EQ(kindLabel(GroupKind::productPageHeader), "Product Page Header");
  EXPECT_THAT(platformsForKind(GroupKind::screenshots),
              ElementsAre(Platform::iOS, Platform::android, Platform::macOS));
  EXPECT_THAT(platformsForKind(GroupKind::featureGraphic), ElementsAre(Platform::android));
  EXPECT_THAT(platformsForKind(GroupKind::searchResults), ElementsAre(Platform::iOS));
}

TEST(PresetListingTest, FullListing) {
  std::vector<std::string> lines = presetListing(std::nullopt);
  ASSERT_EQ(lines.size(), 22u + 6u);
  EXPECT_THAT(
      std::vector<std::string>(lines.begin(), lines.begin() + 5),
      ElementsAre("App Store \u2014 Screenshots (platform: ios, kind: screenshots), portrait or landscape",
                  "  iphone-1320: iPhone 1320 \u00D7 2868", "  iphone-1290: iPhone 1290 \u00D7 2796",
                  "  iphone-1260: iPhone 1260 \u00D7 2736",
                  "  iphone-duo-inner: iPhone Duo \u2013 Inner display 2007 \u00D7 2853"));
  EXPECT_EQ(lines[9], "App Store \u2014 Product Page Header (platform: ios, kind: productPageHeader)");
  EXPECT_EQ(lines[10], "  header-21x9: Product Page Header \u2013 21:9 3840 \u00D7 1646");
  EXPECT_EQ(lines[11],
            "  header-16x9: Product Page Header \u2013 16:9 (PNG only) 5244 \u00D7 2950, PNG only");
  EXPECT_EQ(lines[23], "Mac App Store \u2014 Screenshots (platform: macos, kind: screenshots)");
  EXPECT_EQ(lines[24], "  mac-2880: Mac 2880 \u00D7 1800");
  EXPECT_EQ(lines.back(), "  mac-1280: Mac 1280 \u00D7 800");
}

TEST(PresetListingTest, FilteredToAndroid) {
  EXPECT_THAT(
      presetListing(Platform::android),
      ElementsAre(
          "Google Play \u2014 Screenshots (platform: android, kind: screenshots), portrait or landscape",
          "  play-phone: Phone \u2013 Phone (Full HD) 1080 \u00D7 1920",
          "  play-phone-qhd: Phone \u2013 Phone (QHD) 1440 \u00D7 2560",
          "  play-tablet-7: Tablet \u2013 7\" Tablet 1200 \u00D7 1920",
          "  play-tablet-10: Tablet \u2013 10\" Tablet 1600 \u00D7 2560",
          "Google Play \u2014 Feature Graphic (platform: android, kind: featureGraphic)",
          "  play-feature: Feature Graphic \u2013 Feature graphic 1024 \u00D7 500"));
}

}  // namespace
}  // namespace panelora
