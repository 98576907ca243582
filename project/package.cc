#include "project/package.h"

#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/paths.h"
#include "project/project_json.h"

namespace panelora {
namespace {

bool sameEntry(const FileInfo& a, const FileInfo& b) {
  return a.type == b.type && a.device == b.device && a.inode == b.inode;
}

bool sameFile(const FileInfo& a, const FileInfo& b) {
  return sameEntry(a, b) && a.size == b.size && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Refuses a package whose Images folder or project.json is a symbolic link.
void refuseLinks(FileSystem& files, const std::string& location) {
  const std::string name = lastPathComponent(location);
  if (files.fileInfo(joinedPath(location, "Images"), /*followLinks=*/false).type == FileInfo::Type::link)
    throw ToolError(name + ": Images is a link to another folder; Panelora does not follow it.");
  if (files.fileInfo(joinedPath(location, "project.json"), /*followLinks=*/false).type ==
      FileInfo::Type::link)
    throw ToolError(name + ": project.json is a link to another file; Panelora does not follow it.");
}

// Throws unless project.json is still the file `origin` read.
void checkUnchanged(FileSystem& files, const PackageOrigin& origin) {
  const std::string path = joinedPath(origin.location, "project.json");
  bool same = sameFile(files.fileInfo(path, /*followLinks=*/false), origin.json);
  if (same) {
    std::optional<std::string> bytes = files.readFile(path);
    same = bytes && *bytes == origin.jsonBytes;
  }
  if (!same) {
    throw ToolError(changedOnDiskMessage(origin.location));
  }
}

std::string fileIdentity(const std::string& path, const FileInfo& info) {
  return path + "\n" + std::to_string(info.device) + ":" + std::to_string(info.inode) + ":" +
         std::to_string(info.size) + ":" + std::to_string(info.modifiedNanoseconds);
}

}  // namespace

ProjectPackage loadProject(FileSystem& files, const std::string& location) {
  const std::string jsonPath = joinedPath(location, "project.json");
  refuseLinks(files, location);
  auto origin = std::make_shared<PackageOrigin>();
  origin->location = location;
  origin->json = files.fileInfo(jsonPath, /*followLinks=*/false);
  std::optional<std::string> json = files.readFile(jsonPath);
  if (!json) throw ToolError("No Panelora project at " + location + ". Create one with create_project.");
  Project project;
  try {
    project = readProjectJson(*json);
  } catch (const ToolError& error) {
    throw ToolError(lastPathComponent(location) + " could not be read: " + error.message());
  }
  origin->jsonBytes = std::move(*json);
  ProjectPackage package{std::move(project), {}, nullptr};
  const std::string images = joinedPath(location, "Images");
  auto addImage = [&](std::string name, const std::string& path, const FileInfo& info) {
    package.images.emplace(std::move(name),
                           ImageData::file(fileIdentity(path, info), info.size, [&files, path, info] {
                             // Only the regular file that was found, never a link put in its place.
                             if (!sameEntry(files.fileInfo(path, /*followLinks=*/false), info))
                               return std::optional<std::string>();
                             return files.readFile(path);
                           }));
  };
  for (std::string& name : files.listFolder(images)) {
    const std::string path = joinedPath(images, name);
    const FileInfo info = files.fileInfo(path, /*followLinks=*/false);
    if (info.type == FileInfo::Type::missing) continue;
    origin->entries.emplace(name, info);
    // Folders are skipped, and links are never followed.
    if (info.type == FileInfo::Type::file) addImage(std::move(name), path, info);
  }
  // A name the project uses may open a file listed under another spelling,
  // where the file system folds letter case or Unicode normalisation
  // ("Shot.png" opening shot.png): that file is the image of that name too.
  for (const std::string& name : referencedImageNames(package.project)) {
    if (!isPlainFileName(name) || origin->entries.contains(name)) continue;
    const std::string path = joinedPath(images, name);
    const FileInfo info = files.fileInfo(path, /*followLinks=*/false);
    if (info.type == FileInfo::Type::file) addImage(name, path, info);
  }
  package.origin = std::move(origin);
  return package;
}

std::string changedOnDiskMessage(const std::string& location) {
  return lastPathComponent(location) +
         " changed on disk since it was read; nothing was saved. Repeat the call.";
}

std::map<std::string, std::string> saveProject(
    FileSystem& files, const ProjectPackage& package, const std::string& location,
    const std::function<void(const std::string& json)>& beforeReplace) {
  std::map<std::string, std::string> written;
  const std::string images = joinedPath(location, "Images");
  const PackageOrigin* origin =
      package.origin && package.origin->location == location ? package.origin.get() : nullptr;
  refuseLinks(files, location);
  if (origin) checkUnchanged(files, *origin);
  createFolders(files, images);
  refuseLinks(files, location);  // Images may have been put there meanwhile
  const std::set<std::string> referenced = referencedImageNames(package.project);

  // Images first, so that project.json never refers to a file not yet there.
  for (const std::string& name : referenced) {
    if (!isPlainFileName(name)) continue;
    auto image = package.images.find(name);
    if (image == package.images.end()) continue;
    const std::string path = joinedPath(images, name);
    if (files.fileInfo(path, /*followLinks=*/false).type != FileInfo::Type::missing)
      continue;  // never rewrite a file
    std::shared_ptr<const std::string> bytes = image->second.bytes();
    if (!bytes) continue;
    writeFileAtomically(files, path, *bytes);
    if (!image->second.inMemory()) continue;
    const FileInfo info = files.fileInfo(path, /*followLinks=*/false);
    if (info.type == FileInfo::Type::file) written[image->second.identity()] = fileIdentity(path, info);
  }
  const std::string json = writeProjectJson(package.project);
  writeFileAtomically(files, joinedPath(location, "project.json"), json, [&] {
    if (origin) checkUnchanged(files, *origin);
    if (beforeReplace) beforeReplace(json);
  });

  // Only now, with the new document in place, what it no longer uses goes:
  // not what a referenced name opens, spelt otherwise where the file system
  // folds letter case or Unicode normalisation.
  const std::vector<std::string> entries = files.listFolder(images);
  std::set<std::pair<std::uint64_t, std::uint64_t>> opened;  // device, inode
  const std::set<std::string_view> present(entries.begin(), entries.end());
  for (const std::string& name : referenced) {
    if (!isPlainFileName(name) || present.contains(name)) continue;
    const FileInfo info = files.fileInfo(joinedPath(images, name), /*followLinks=*/false);
    if (info.type != FileInfo::Type::missing) opened.emplace(info.device, info.inode);
  }
  for (const std::string& name : entries) {
    if (name.starts_with('.') || referenced.contains(name)) continue;
    const std::string path = joinedPath(images, name);
    const FileInfo now = files.fileInfo(path, /*followLinks=*/false);
    if (now.type != FileInfo::Type::missing && opened.contains({now.device, now.inode})) continue;
    bool known = false;
    if (origin) {
      auto listed = origin->entries.find(name);
      // Inode numbers are reused at once: a file must also keep its size and time.
      known =
          listed != origin->entries.end() &&
          (now.type == FileInfo::Type::file ? sameFile(listed->second, now) : sameEntry(listed->second, now));
    }
    if (auto image = package.images.find(name); image != package.images.end() && image->second.inMemory())
      known = true;  // written by a save of this package
    if (known) removeTree(files, path);
  }
  removeStaleTemporaries(files, images);
  removeStaleTemporaries(files, location);
  return written;
}

}  // namespace panelora
