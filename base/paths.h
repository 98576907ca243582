// Path text and the few places the program reads paths from: the user's home
// folder, the current directory and the temporary folder. Path functions here
// only work on text and never touch the disk. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace panelora {

// `text` as an absolute, standardized path: "~" becomes `home`, "~user" that
// user's home folder (from the password database; left as it is for unknown
// users), relative paths are made absolute against `currentFolder`, and ".",
// empty components and ".." are removed textually. Never fails.
std::string resolvePath(std::string_view text, const std::string& home, const std::string& currentFolder);

// Whether resolvePath would make `text` absolute against the current folder:
// it neither starts with "/" nor is a "~" path that expands to an absolute one.
bool isRelativePath(std::string_view text, const std::string& home);

// Last path component ("/a/b/Demo.panelora" -> "Demo.panelora"; trailing
// slashes ignored; "/" for the root).
std::string lastPathComponent(std::string_view path);

// The folder a path is in: "/a/b" -> "/a", "/a" -> "/", "a" -> ".".
std::string parentFolder(const std::string& path);

// "<folder>/<name>", without a doubled slash when folder ends in one.
std::string joinedPath(std::string_view folder, std::string_view name);

// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", no "/" and no NUL.
bool isPlainFileName(std::string_view name);

// The extension as a file manager shows it: after the last dot, not for names
// that only start with a dot, and not for a name ending in a dot. "" otherwise.
// "shot.PNG" -> "PNG", ".hidden" -> "", "a." -> "".
std::string displayedExtension(std::string_view fileName);

// Everything after the last dot of the path's last component, whatever it is:
// "a/shot.png" -> "png", ".png" -> "png", "a." -> "", "noext" -> "".
std::string textAfterLastDot(std::string_view path);

// The value of an environment variable; nothing when it is unset.
std::optional<std::string> environmentValue(const char* name);

// The user's home folder: $HOME when set and not empty, else the password
// database's entry, else "".
std::string homeFolder();

// The home folder of the named user, from the password database.
std::optional<std::string> homeFolderOf(const std::string& user);

// The process's current directory ($PWD, then "/", when it cannot be read).
std::string currentFolder();

// The system's temporary folder: $TMPDIR when set and not empty; else, on
// macOS, the user's own temporary folder (confstr's _CS_DARWIN_USER_TEMP_DIR);
// else "/tmp". No trailing slash (unless it is "/").
std::string temporaryFolder();

}  // namespace panelora
