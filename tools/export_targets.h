// Where the screens of an export go, and the check on those places that
// export makes before it writes anything: on a disk that takes names
// differing only in letter case or Unicode normalisation for one name (as a
// Mac's usually does), two groups named "Dark" and "dark" would be written
// into one folder, each over the other's files.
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
// be exported to the same folder on this disk; rename one of them with
// update_group." (or "the same file") when targets of two groups are spelt
// apart but are one folder or one file on the file system that holds
// `folder` (see nameFolding and foldedName). Targets spelt alike byte for
// byte pass, as they do on every disk (a group chosen twice is written
// twice). The file system is asked, with a probe file made and removed at
// once, only when some targets of two groups fold together at all.
void refuseTargetsFoldedTogether(FileSystem& files, const std::string& folder,
                                 const std::vector<ExportTarget>& targets);

}  // namespace panelora
