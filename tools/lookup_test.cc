#include "tools/lookup.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mcp/tool.h"
#include "tool_harness.h"

namespace panelora {
namespace {

ScreenGroup group(const char* groupId, Platform platform, GroupKind kind, std::string name,
                  std::vector<const char*> screenIds) {
  ScreenGroup g;
  g.id = testing::uuid(groupId);
  g.platform = platform;
  g.kind = kind;
  g.name = std::move(name);
  g.screens.clear();
  for (const char* screenId : screenIds) {
    ScreenDesign screen;
    screen.id = testing::uuid(screenId);
    g.screens.push_back(screen);
  }
  return g;
}

// Group ids: the first two share "A1B2", the third stands alone.
// Screen ids: "5C4EE" is shared across the first two groups.
Project sampleProject() {
  Project project;
  project.groups = {
      group("A1B2C3D4-0000-4000-8000-000000000001", Platform::iOS, GroupKind::screenshots, "",
            {"5C4EE000-0000-4000-8000-0000000000A1", "5C4EE111-0000-4000-8000-0000000000A2"}),
      group("A1B2FFFF-0000-4000-8000-000000000002", Platform::android, GroupKind::featureGraphic, "Promo",
            {"5C4EE222-0000-4000-8000-0000000000B1"}),
      group("C0FFEE00-0000-4000-8000-000000000003", Platform::macOS, GroupKind::screenshots, "", {}),
  };
  return project;
}

const std::string kGroupListing =
    "  A1B2C3D4-0000-4000-8000-000000000001: iOS Screenshots\n"
    "  A1B2FFFF-0000-4000-8000-000000000002: Android Promo\n"
    "  C0FFEE00-0000-4000-8000-000000000003: macOS Screenshots";

std::string groupFailure(const std::string& text) {
  return "No single group matches \"" + text + "\". Groups:\n" + kGroupListing;
}

std::string screenFailure(const std::string& text) {
  return "No single screen matches \"" + text + "\". Use describe_project for the screen ids.";
}

struct GroupCase {
  std::string text;
  std::optional<std::size_t> index;  // nothing: the lookup fails
};

TEST(FindGroupTest, FullIdsAndPrefixes) {
  const Project project = sampleProject();
  const GroupCase cases[] = {
      {"A1B2C3D4-0000-4000-8000-000000000001", 0},
      {"a1b2ffff-0000-4000-8000-000000000002", 1},  // full id in lower case
      {"a1b2c", 0},
      {"A1B2F", 1},
      {"c0ff", 2},              // four characters suffice
      {"c0f", std::nullopt},    // unique, but only three
      {"A1B2", std::nullopt},   // fits two groups
      {"B2C3", std::nullopt},   // not a beginning
      {" c0ff", std::nullopt},  // no trimming
      {"c0ffee00 ", std::nullopt},
      {"", std::nullopt},
      {"C0FFEE00-0000-4000-8000-0000000000030", std::nullopt},  // longer than the id
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    if (c.index) {
      EXPECT_EQ(findGroup(c.text, project), *c.index);
    } else {
      try {
        findGroup(c.text, project);
        ADD_FAILURE() << "no failure";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), groupFailure(c.text));
      }
    }
  }
}

TEST(FindGroupTest, MessageQuotesTheTextAsGiven) {
  try {
    findGroup("NOPE-Xy", sampleProject());
    FAIL() << "no failure";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.message(), groupFailure("NOPE-Xy"));
  }
}

TEST(FindGroupTest, ProjectWithoutGroupsListsNothing) {
  try {
    findGroup("A1B2C3D4", Project{});
    FAIL() << "no failure";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.message(), "No single group matches \"A1B2C3D4\". Groups:\n");
  }
}

struct ScreenCase {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> position;
};

TEST(FindScreenTest, FullIdsAndPrefixesAcrossGroups) {
  const Project project = sampleProject();
  const ScreenCase cases[] = {
      {"5C4EE000-0000-4000-8000-0000000000A1", std::pair<std::size_t, std::size_t>{0, 0}},
      {"5c4ee111-0000-4000-8000-0000000000a2", std::pair<std::size_t, std::size_t>{0, 1}},
      {"5c4ee2", std::pair<std::size_t, std::size_t>{1, 0}},
      {"5C4EE", std::nullopt},  // shared by screens of two groups
      {"5C4", std::nullopt},
      {"A1B2C3D4", std::nullopt},  // a group id is not a screen id
      {" 5c4ee2", std::nullopt},
      {"", std::nullopt},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    if (c.position) {
      EXPECT_EQ(findScreen(c.text, project), *c.position);
    } else {
      try {
        findScreen(c.text, project);
        ADD_FAILURE() << "no failure";
      } catch (const ToolError& error) {
        EXPECT_EQ(error.message(), screenFailure(c.text));
      }
    }
  }
}

TEST(FindScreenTest, DuplicatedIdNeverMatches) {
  Project project = sampleProject();
  // As after copying files by hand: the same screen id in two groups.
  project.groups[2].screens.push_back(project.groups[0].screens[0]);
  const std::string full = "5C4EE000-0000-4000-8000-0000000000A1";
  try {
    findScreen(full, project);
    FAIL() << "no failure";
  } catch (const ToolError& error) {
    EXPECT_EQ(error.message(), screenFailure(full));
  }
}

TEST(FindGroupTest, DuplicatedIdNeverMatches) {
  Project project = sampleProject();
  project.groups.push_back(project.groups[2]);
  EXPECT_THROW(findGroup("C0FFEE00-0000-4000-8000-000000000003", project), ToolError);
}

}  // namespace
}  // namespace panelora
