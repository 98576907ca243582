#include "project/defaults.h"

#include <gtest/gtest.h>

namespace panelora {
namespace {

TEST(NewGroupTest, CanvasAndCornerRadiusForEveryPair) {
  struct Case {
    Platform platform;
    GroupKind kind;
    std::int64_t width, height;
    double cornerRadius;
  };
  const Case cases[] = {
      {Platform::iOS, GroupKind::screenshots, 1320, 2868, 8},
      {Platform::iOS, GroupKind::productPageHeader, 3840, 1646, 8},
      {Platform::iOS, GroupKind::searchResults, 3840, 2560, 8},
      {Platform::iOS, GroupKind::featureGraphic, 1320, 2868, 8},
      {Platform::android, GroupKind::screenshots, 1080, 1920, 8},
      {Platform::android, GroupKind::productPageHeader, 1320, 2868, 8},
      {Platform::android, GroupKind::searchResults, 1320, 2868, 8},
      {Platform::android, GroupKind::featureGraphic, 1024, 500, 8},
      {Platform::macOS, GroupKind::screenshots, 2880, 1800, 1.5},
      {Platform::macOS, GroupKind::productPageHeader, 1320, 2868, 1.5},
      {Platform::macOS, GroupKind::searchResults, 1320, 2868, 1.5},
      {Platform::macOS, GroupKind::featureGraphic, 1320, 2868, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(enumText(c.platform)) + " " + std::string(enumText(c.kind)));
    ScreenGroup group = newGroup(c.platform, c.kind);
    EXPECT_EQ(group.platform, c.platform);
    EXPECT_EQ(group.kind, c.kind);
    EXPECT_EQ(group.name, "");
    EXPECT_EQ(group.canvasWidth, c.width);
    EXPECT_EQ(group.canvasHeight, c.height);
    ASSERT_EQ(group.screens.size(), 1u);
    ScreenDesign expected;
    expected.id = group.screens[0].id;
    expected.cornerRadius = c.cornerRadius;
    EXPECT_EQ(group.screens[0], expected);
  }
}

TEST(NewGroupTest, EveryCallMakesNewIds) {
  ScreenGroup a = newGroup(Platform::iOS, GroupKind::screenshots);
  ScreenGroup b = newGroup(Platform::iOS, GroupKind::screenshots);
  EXPECT_NE(a.id, b.id);
  EXPECT_NE(a.screens[0].id, b.screens[0].id);
}

TEST(DefaultProjectTest, FiveGroupsInOrder) {
  Project project = defaultProject();
  EXPECT_EQ(project.version, 2);
  EXPECT_EQ(project.exportFormat, ExportFormat::png);
  EXPECT_EQ(project.jpegQuality, 0.92);
  struct Row {
    Platform platform;
    GroupKind kind;
    std::int64_t width, height;
  };
  const Row rows[] = {{Platform::iOS, GroupKind::screenshots, 1320, 2868},
                      {Platform::iOS, GroupKind::productPageHeader, 3840, 1646},
                      {Platform::iOS, GroupKind::searchResults, 3840, 2560},
                      {Platform::android, GroupKind::screenshots, 1080, 1920},
                      {Platform::android, GroupKind::featureGraphic, 1024, 500}};
  ASSERT_EQ(project.groups.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    const ScreenGroup& group = project.groups[i];
    EXPECT_EQ(group.platform, rows[i].platform) << i;
    EXPECT_EQ(group.kind, rows[i].kind) << i;
    EXPECT_EQ(group.canvasWidth, rows[i].width) << i;
    EXPECT_EQ(group.canvasHeight, rows[i].height) << i;
    ASSERT_EQ(group.screens.size(), 1u);
    EXPECT_EQ(group.screens[0].topText.text, "Your headline here");
  }
}

TEST(DisplayNameTest, NameOrKindWords) {
  struct Case {
    GroupKind kind;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {GroupKind::screenshots, "", "Screenshots"},
      {GroupKind::productPageHeader, "", "Product Page Header"},
      {GroupKind::searchResults, "", "Search Results"},
      {GroupKind::featureGraphic, "", "Feature Graphic"},
      {GroupKind::featureGraphic, " ", " "},
      {GroupKind::screenshots, "Launch", "Launch"},
  };
  for (const Case& c : cases) {
    ScreenGroup group = newGroup(Platform::android, c.kind);
    group.name = c.name;
    EXPECT_EQ(displayName(group), c.shown);
  }
}

}  // namespace
}  // namespace panelora
