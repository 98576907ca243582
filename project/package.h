// The project package on disk: "<name>.panelora/project.json" plus
// "Images/<file>". Loading and saving packages through a FileSystem.
//
// Saving is crash-safe: every file is written to a temporary file in the same
// folder, flushed, renamed over the target, and the folder synced, so a reader
// (or a crash) sees the old file or the new one, never a mixture. Images are
// written before project.json and unreferenced ones removed only after it, so
// the document on disk never names a missing image.
//
// The package is shared with the design app, and may be hostile:
//  - A package whose Images folder or project.json is a symbolic link is
//    refused; links inside Images are never followed (at most unlinked).
//  - A save checks that project.json is still the file that was loaded
//    (identity and bytes), right before it starts and right before the new
//    document replaces it; otherwise it writes nothing more and fails.
//  - A save removes only entries of Images that were there when the package
//    was loaded (and still are the same entry), or images it wrote itself.
//  - A save removes its own stale temporaries (isTemporaryName, older than
//    kStaleTemporaryNanoseconds); other hidden entries always stay.
//
// Image names are compared as the file system compares them: where it folds
// letter case or Unicode normalisation (a Mac's disk, usually), a file that
// a referenced name opens though listed under another spelling ("Shot.png"
// opening shot.png) is that image: loaded under the referenced name, and
// never removed by a save.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/file_system.h"
#include "project/model.h"

namespace panelora {

// What loadProject found on disk.
struct PackageOrigin {
  std::string location;
  FileInfo json;                            // project.json, not following links
  std::string jsonBytes;                    // its bytes as read
  std::map<std::string, FileInfo> entries;  // Images' entries, not following links
};

// Throws ToolError "No Panelora project at <path>. Create one with create_project.",
// "<name> could not be read: <reason>", or "<name>: Images is a link to
// another folder; Panelora does not follow it." (likewise for project.json).
// Image files are listed, not read: their bytes are read on first use.
ProjectPackage loadProject(FileSystem& files, const std::string& location);

// Writes referenced new images, then project.json, then removes unreferenced
// non-hidden entries of Images that the package knows (see above) and stale
// temporaries. Throws ToolError on failure, "<name> changed on disk since it
// was read; nothing was saved. Repeat the call." when another writer saved
// the package since it was loaded. Gives, for each image held in memory that
// it wrote, the identity of the written file as loadProject will name it
// (ImageData::identity(), in memory -> as a file), so that what a cache knows
// of the bytes can follow them.
// `beforeReplace`, when given, runs with the new document's bytes once the
// images are written and the check for another writer has passed, right
// before project.json is replaced (to record the change for undo); when it
// throws, nothing more is written and its exception passes through.
// "<package name> changed on disk since it was read; nothing was saved.
// Repeat the call.": what a save says when another writer saved the package
// at `location` after it was loaded.
std::string changedOnDiskMessage(const std::string& location);

std::map<std::string, std::string> saveProject(
    FileSystem& files, const ProjectPackage& package, const std::string& location,
    const std::function<void(const std::string& json)>& beforeReplace = nullptr);

}  // namespace panelora
