#include "tools/export_targets.h"

#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "project/defaults.h"

namespace panelora {
namespace {

// Two groups whose targets are one place under some folding.
struct Clash {
  const ScreenGroup* first;
  const ScreenGroup* second;
  std::string_view place;  // "folder" or "file"
};

// The first two groups whose targets, spelt apart, fold to one under `folding`.
std::optional<Clash> firstClash(const std::vector<ExportTarget>& targets, NameFolding folding) {
  // Folded name -> the spelling and the group that used it first.
  using Seen = std::map<std::string, std::pair<std::string, const ScreenGroup*>>;
  auto clashWith = [](Seen& seen, std::string folded, std::string spelling,
                      const ScreenGroup* group) -> const ScreenGroup* {
    auto [first, added] = seen.try_emplace(std::move(folded), spelling, group);
    if (added || first->second.first == spelling || first->second.second == group) return nullptr;
    return first->second.second;
  };
  Seen folders;
  for (const ExportTarget& target : targets) {
    if (const ScreenGroup* other =
            clashWith(folders, foldedName(target.subfolder, folding), target.subfolder, target.group))
      return Clash{other, target.group, "folder"};
  }
  Seen files;
  for (const ExportTarget& target : targets) {
    if (const ScreenGroup* other = clashWith(
            files, foldedName(target.subfolder, folding) + "/" + foldedName(target.fileName, folding),
            target.subfolder + "/" + target.fileName, target.group))
      return Clash{other, target.group, "file"};
  }
  return std::nullopt;
}

std::string quotedGroup(const ScreenGroup& group) {
  return "\"" + displayName(group) + "\" (" + group.id.text() + ")";
}

}  // namespace

void refuseTargetsSharedByGroups(const std::vector<ExportTarget>& targets) {
  // "<subfolder>/<file name>" -> the group that goes there first.
  std::map<std::string, const ScreenGroup*> seen;
  for (const ExportTarget& target : targets) {
    auto [first, added] = seen.try_emplace(target.subfolder + "/" + target.fileName, target.group);
    if (!added && first->second != target.group) {
      throw ToolError("The groups " + quotedGroup(*first->second) + " and " + quotedGroup(*target.group) +
                      " would be exported to the same files; rename one of them with update_group.");
    }
  }
}

void refuseTargetsFoldedTogether(FileSystem& files, const std::string& folder,
                                 const std::vector<ExportTarget>& targets) {
  // Most exports have no names that any disk could fold together: nothing to ask.
  bool couldClash = false;
  for (NameFolding folding : {NameFolding{.letterCase = true}, NameFolding{.normalization = true},
                              NameFolding{.letterCase = true, .normalization = true}}) {
    couldClash = couldClash || firstClash(targets, folding).has_value();
  }
  if (!couldClash) return;
  const NameFolding folding = nameFolding(files, folder);
  if (!folding.any()) return;
  if (std::optional<Clash> clash = firstClash(targets, folding)) {
    throw ToolError("The groups " + quotedGroup(*clash->first) + " and " + quotedGroup(*clash->second) +
                    " would be exported to the same " + std::string(clash->place) +
                    " on this disk; rename one of them with update_group.");
  }
}

}  // namespace panelora
