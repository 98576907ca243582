#include "render/fonts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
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
           // The casks' names for the CJK fonts count as well.
           Case{
               "Homebrew's names",
               installedWithout({"Noto Sans CJK SC", "Noto Serif CJK SC"}, {"Noto Sans SC", "Noto Serif SC"}),
               {}},
       }) {
    EXPECT_EQ(familiesOf(missingFonts(c.installed, PackageManager::apt)), c.missing) << c.what;
  }
}

TEST(MissingFontsTest, OnHomebrewOnlyWhatACaskInstallsIsMissing) {
  // No cask has a monospaced CJK font: that design falls back to Noto Sans SC.
  std::vector<std::string> missing = familiesOf(missingFonts({}, PackageManager::homebrew));
  std::vector<std::string> expected = familiesOf({fontSources().begin(), fontSources().end()});
  std::erase(expected, "Noto Sans Mono CJK SC");
  EXPECT_EQ(missing, expected);
  EXPECT_THAT(missingFonts(installedWithout({"Noto Sans Mono CJK SC"}), PackageManager::homebrew),
              ::testing::IsEmpty());
  EXPECT_THAT(familiesOf(missingFonts(installedWithout({"Noto Sans CJK SC"}, {"Noto Serif SC"}),
                                      PackageManager::homebrew)),
              ::testing::ElementsAre("Noto Sans CJK SC"));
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
  // Each package manager's message names the font as its package does.
  auto cjk = std::find_if(fontSources().begin(), fontSources().end(),
                          [](const FontSource& font) { return font.family == "Noto Serif CJK SC"; });
  ASSERT_NE(cjk, fontSources().end());
  EXPECT_EQ(
      missingFontMessage(*cjk, PackageManager::apt),
      "panelora-mcp: the font \"Noto Serif CJK SC\" is not installed, so text meant for it is drawn in a "
      "fallback font; install it with: apt install fonts-noto-cjk");
  EXPECT_EQ(missingFontMessage(*cjk, PackageManager::homebrew),
            "panelora-mcp: the font \"Noto Serif SC\" is not installed, so text meant for it is drawn in a "
            "fallback font; install it with: brew install --cask font-noto-serif-sc");
}

TEST(FontSourcesTest, EveryFamilyADesignAsksForHasASource) {
  std::vector<std::string> sourced = familiesOf({fontSources().begin(), fontSources().end()});
  for (const FontSource& font : fontSources()) {
    if (!font.homebrewFamily.empty()) sourced.emplace_back(font.homebrewFamily);
  }
  for (TextDesign design : kAllTextDesigns) {
    std::istringstream families(fontFamilies(design));
    for (std::string family; std::getline(families, family, ',');) {
      EXPECT_THAT(sourced, ::testing::Contains(family)) << enumText(design);
    }
  }
  // Emoji come from fontconfig's fallback, not from the families asked for.
  EXPECT_THAT(sourced, ::testing::Contains("Noto Color Emoji"));
}

// The lines `cask "<name>"  # family: <family>` of a Brewfile, as cask name
// to family ("" where the line has no family).
std::map<std::string, std::string> brewfileCasks(const std::string& text) {
  std::map<std::string, std::string> casks;
  const std::regex line(R"re(^cask "([^"]+)"(\s*# family: (.+))?$)re");
  std::istringstream lines(text);
  for (std::string entry; std::getline(lines, entry);) {
    std::smatch match;
    if (std::regex_match(entry, match, line)) casks[match[1]] = match[3];
  }
  return casks;
}

std::string sourceFile(const std::string& name) {
  std::ifstream file(std::string(PANELORA_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The Brewfile installs every cask of the font table, each with the family
// the installer checks for, and the formula's caveats name them.
TEST(FontSourcesTest, EveryCaskIsInTheBrewfileWithItsFamily) {
  const std::map<std::string, std::string> casks = brewfileCasks(sourceFile("Brewfile"));
  const std::string formula = sourceFile("Formula/panelora-mcp.rb");
  ASSERT_FALSE(casks.empty());
  ASSERT_FALSE(formula.empty());
  for (const FontSource& font : fontSources()) {
    if (font.homebrewCask.empty()) continue;
    const std::string cask(font.homebrewCask);
    ASSERT_TRUE(casks.contains(cask)) << cask << " is not in the Brewfile";
    EXPECT_EQ(casks.at(cask), familyName(font, PackageManager::homebrew)) << cask;
    EXPECT_NE(formula.find('"' + cask + '"'), std::string::npos) << cask << " is not in the formula";
  }
  // Every font cask names its family; the CJK casks Homebrew disables
  // ("cjk" in their names) are named nowhere.
  for (const auto& [cask, family] : casks) {
    if (cask.starts_with("font-")) {
      EXPECT_NE(family, "") << cask;
    }
    EXPECT_EQ(cask.find("cjk"), std::string::npos) << cask;
  }
  EXPECT_EQ(formula.find("cjk"), std::string::npos);
}

TEST(TextContextTest, FontsAreFoundThroughFontconfig) {
  TextLock lock(textMutex());
  EXPECT_TRUE(PANGO_IS_FC_FONT_MAP(pango_context_get_font_map(textContext())));
}

}  // namespace
}  // namespace panelora
