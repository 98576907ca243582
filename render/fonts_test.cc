#include "render/fonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <sstream>

namespace panelora {
namespace {

std::vector<std::string> familiesOf(const std::vector<FontSource>& fonts) {
  std::vector<std::string> families;
  for (const FontSource& font : fonts) families.emplace_back(font.family);
  return families;
}

// Every family fontSources() names but those in `leftOut`, plus `extra`.
std::vector<std::string> installedWithout(const std::vector<std::string>& leftOut,
                                          const std::vector<std::string>& extra = {}) {
  std::vector<std::string> installed = extra;
  for (const FontSource& font : fontSources()) {
    if (std::find(leftOut.begin(), leftOut.end(), font.family) == leftOut.end())
      installed.emplace_back(font.family);
  }
  return installed;
}

TEST(MissingFontsTest, NamesTheFamiliesFontconfigDoesNotList) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::vector<std::string> missing;
  };
  const std::vector<std::string> everyFamily = familiesOf({fontSources().begin(), fontSources().end()});
  for (const Case& c : {
           Case{"all there", installedWithout({}, {"DejaVu Sans"}), {}},
           Case{"one unrelated font", {"DejaVu Sans"}, everyFamily},
           Case{"nothing at all", {}, everyFamily},
           // A longer family that starts with the name is another family.
           Case{"only longer names",
                installedWithout({"Inter", "JetBrains Mono"}, {"Inter Display", "JetBrains Mono NL"}),
                {"Inter", "JetBrains Mono"}},
           Case{"a fallback missing", installedWithout({"Noto Sans CJK SC"}), {"Noto Sans CJK SC"}},
           // fontconfig matches names whatever their case and spaces.
           Case{"other case and spacing",
                installedWithout({"Inter", "Noto Sans Mono CJK SC"}, {"INTER", "notosans mono cjksc"}),
                {}},
       }) {
    EXPECT_EQ(familiesOf(missingFonts(c.installed)), c.missing) << c.what;
  }
}

TEST(MissingFontsTest, MessageNamesTheFamilyAndWhatInstallsIt) {
  const FontSource& inter = fontSources()[0];
  ASSERT_EQ(inter.family, "Inter");
  EXPECT_EQ(missingFontMessage(inter, PackageManager::apt),
            "panelora-mcp: the font \"Inter\" is not installed, so text meant for it is drawn in a fallback "
            "font; install it with: apt install fonts-inter");
  EXPECT_EQ(missingFontMessage(inter, PackageManager::homebrew),
            "panelora-mcp: the font \"Inter\" is not installed, so text meant for it is drawn in a fallback "
            "font; install it with: brew install --cask font-inter");
}

TEST(FontSourcesTest, EveryFamilyADesignAsksForHasASource) {
  std::vector<std::string> sourced = familiesOf({fontSources().begin(), fontSources().end()});
  for (TextDesign design : kAllTextDesigns) {
    std::istringstream families(fontFamilies(design));
    for (std::string family; std::getline(families, family, ',');) {
      EXPECT_THAT(sourced, ::testing::Contains(family)) << enumText(design);
    }
  }
  // Emoji come from fontconfig's fallback, not from the families asked for.
  EXPECT_THAT(sourced, ::testing::Contains("Noto Color Emoji"));
}

TEST(TextContextTest, FontsAreFoundThroughFontconfig) {
  TextLock lock(textMutex());
  EXPECT_TRUE(PANGO_IS_FC_FONT_MAP(pango_context_get_font_map(textContext())));
}

}  // namespace
}  // namespace panelora
