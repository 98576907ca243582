// Where the screens of an export go, and the checks on those places that
// export makes before it writes anything: two groups of one platform, name
// and size would be written to the same files, and on a disk that takes
// names differing only in letter case or Unicode normalisation for one name
// (as a Mac's usually does), two groups named "Dark" and "dark" would be
// written into one folder, each over the other's files.
#pragma once

#include <string>
#include <vector>

#include "base/file_system.h"
#include "project/model.h"

namespace panelora {

// One screen's file, relative to the export folder.
struct ExportTarget {
  const ScreenGroup* group;  // not owned
  std::string subfolder;     // empty: the export folder itself
  std::string fileName;
};

// Throws ToolError "The groups \"<name>\" (<id>) and \"<name>\" (<id>) would
// be exported to the same files; rename one of them with update_group." when
// targets of two groups are spelt alike byte for byte (two groups of one
// platform, name and size, say): the second would overwrite the first's
// files on every disk. One group chosen twice is written twice, as asked.
// Looks at the names only.
void refuseTargetsSharedByGroups(const std::vector<ExportTarget>& targets);

// Throws ToolError "The groups \"<name>\" (<id>) and \"<name>\" (<id>) would
// be exported to the same folder on this disk; rename one of them with
// update_group." (or "the same file") when targets of two groups are spelt
// apart but are one folder or one file on the file system that holds
// `folder` (see nameFolding and foldedName). Targets spelt alike byte for
// byte are left to refuseTargetsSharedByGroups. The file system is asked,
// with a probe file made and removed at once, only when some targets of two
// groups fold together at all.
void refuseTargetsFoldedTogether(FileSystem& files, const std::string& folder,
                                 const std::vector<ExportTarget>& targets);

}  // namespace panelora
