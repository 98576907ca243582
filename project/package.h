// The project package on disk: "<name>.panelora/project.json" plus
// "Images/<file>". Finding, loading and saving packages, and the
// load-change-save cycle that every changing tool runs.
//
// Saving is crash-safe: every file is written to a temporary file in the same
// folder, flushed, renamed over the target, and the folder synced, so a reader
// (or a crash) sees the old file or the new one, never a mixture.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "project/model.h"
#include "server/framework/tool.h"

namespace panelora {

// Expands "~" and "~user", makes relative paths absolute against the current
// directory, and removes "." and ".." textually. Never fails.
std::string resolvePath(std::string_view text);

// Last path component ("/a/b/Demo.panelora" -> "Demo.panelora").
std::string lastPathComponent(std::string_view path);

// The package named by the "project" argument, with ".panelora" appended
// unless the extension already is that (any case). Throws "Missing \"project\".".
std::string projectLocation(const Arguments& arguments);

// Throws ToolError "No Panelora project at <path>. Create one with create_project."
// or "<name> could not be read: <reason>".
ProjectPackage loadProject(const std::string& location);

// Writes referenced new images, removes unreferenced non-hidden files in
// Images, then writes project.json. Throws std::system_error on failure.
void saveProject(const ProjectPackage& package, const std::string& location);

// projectLocation, loadProject, change, saveProject; returns textResult of
// the change's text. Nothing is saved when the change throws.
using ProjectChange = std::function<std::string(ProjectPackage&, const Arguments&)>;
ToolResult withProject(const Arguments& arguments, const ProjectChange& change);

// Writes bytes to path atomically and durably (temporary file in the same
// folder, fsync, rename, fsync of the folder). Throws std::system_error.
void writeFileAtomically(const std::string& path, std::string_view bytes);

// Reads a whole file; nothing when it cannot be read (missing, a folder, ...).
std::optional<std::string> readWholeFile(const std::string& path);

// Creates a folder and all missing parents; an existing folder is fine.
// Throws std::system_error.
void createFolders(const std::string& path);

}  // namespace panelora
