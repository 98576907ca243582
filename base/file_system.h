// FileSystem: every file operation that loading and saving packages, imports,
// exports and captures perform, behind one small interface.
//
// RealFileSystem is the POSIX implementation the program runs with; tests
// wrap or replace it (to make the Nth operation fail, say) and hand it in
// through the tool context. The helpers below it (atomic writes, creating
// folder chains, removing trees) are built only from the virtual operations,
// so a fake sees every step they take.
//
// Failing operations throw ToolError carrying errno (ToolError::errorNumber)
// with the path and the system's description as the message. A FileSystem
// holds no state of its own between calls; RealFileSystem may be used from
// any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelora {

struct FileInfo {
  enum class Type { missing, file, folder, link, other };
  Type type = Type::missing;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modifiedNanoseconds = 0;  // since the epoch
};

// A file being written. Each call throws ToolError on failure. The
// destructor closes a file that was not closed, ignoring errors.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void append(std::string_view bytes) = 0;
  // Flushes the data to stable storage (F_FULLFSYNC where the system has it).
  virtual void sync() = 0;
  virtual void close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The bytes of a regular file; nothing when it is missing, not a regular
  // file, or cannot be read. Never blocks on a FIFO.
  virtual std::optional<std::string> readFile(const std::string& path) = 0;
  // Names of a folder's entries, hidden ones included, "." and ".." not;
  // empty when the folder cannot be listed.
  virtual std::vector<std::string> listFolder(const std::string& path) = 0;
  // What is at `path`; followLinks false describes a symbolic link itself.
  virtual FileInfo fileInfo(const std::string& path, bool followLinks) = 0;
  // Creates a new file for writing (mode 0644); fails when anything, a
  // symbolic link included, is already at `path`.
  virtual std::unique_ptr<WritableFile> createFile(const std::string& path) = 0;
  // Opens the regular file at `path` to write it again in place, from its
  // start, creating it (mode 0644) when nothing is there; close() cuts it to
  // the bytes appended. Never follows a link at `path`, and fails (EMLINK)
  // on a file with other names, so that writing it changes no other file.
  // Cheaper than writeFileAtomically (no new file, no rename), but a crash
  // or a failure before close() can leave the file part old, part new: for
  // files whose reader can tell (a checksum) and has another copy to go by.
  virtual std::unique_ptr<WritableFile> rewriteFile(const std::string& path) = 0;
  // Creates one folder (mode 0755); fails with EEXIST when something is there.
  virtual void makeFolder(const std::string& path) = 0;
  virtual void rename(const std::string& from, const std::string& to) = 0;
  // Makes `to` a second name (a hard link) of the file at `from`, never
  // following a link at `from`; fails when anything is at `to`. Where the
  // file system has no hard links it fails (ENOTSUP here by default), and
  // callers copy instead.
  virtual void link(const std::string& from, const std::string& to);
  // Swaps the entries at `a` and `b` (files, folders or links) in one atomic
  // step: renameat2 with RENAME_EXCHANGE on Linux, renamex_np with RENAME_SWAP
  // on macOS. Throws ToolError with ENOTSUP where the system or the file
  // system has no such step (replaceByExchange falls back then).
  virtual void exchange(const std::string& a, const std::string& b) = 0;
  // Removes a file or a symbolic link (never its target).
  virtual void removeFile(const std::string& path) = 0;
  // Removes an empty folder.
  virtual void removeFolder(const std::string& path) = 0;
  // Makes the folder's entries (renames, new files) durable.
  virtual void syncFolder(const std::string& path) = 0;

  // Where "~" and relative paths lead.
  virtual std::string homeFolder() = 0;
  virtual std::string currentFolder() = 0;
};

class RealFileSystem : public FileSystem {
 public:
  std::optional<std::string> readFile(const std::string& path) override;
  std::vector<std::string> listFolder(const std::string& path) override;
  FileInfo fileInfo(const std::string& path, bool followLinks) override;
  std::unique_ptr<WritableFile> createFile(const std::string& path) override;
  std::unique_ptr<WritableFile> rewriteFile(const std::string& path) override;
  void makeFolder(const std::string& path) override;
  void rename(const std::string& from, const std::string& to) override;
  void link(const std::string& from, const std::string& to) override;
  void exchange(const std::string& a, const std::string& b) override;
  void removeFile(const std::string& path) override;
  void removeFolder(const std::string& path) override;
  void syncFolder(const std::string& path) override;
  std::string homeFolder() override;
  std::string currentFolder() override;
};

// The bytes of a regular file straight from the system (what
// RealFileSystem::readFile does); nothing when it is missing, not a regular
// file or cannot be read. Never blocks on a FIFO.
std::optional<std::string> readWholeFile(const std::string& path);

// resolvePath (base/paths.h) with the file system's home and current folders.
// Throws ToolError, asking for an absolute or "~" path, for a relative path
// when the current folder is "/": where desktop hosts start servers, and not
// where a user means a relative path to lead.
std::string resolvePath(FileSystem& files, std::string_view text);

// How far writeFileAtomically goes to keep a file through a crash of the
// system or a power cut. Either way a reader sees the old file or the new one,
// never a part, while the system runs.
enum class Durability {
  // The file's data is flushed to stable storage (F_FULLFSYNC, a flush of
  // the drive's cache, where the system has it) before the rename, and the
  // folder after it: for what other files rely on, such as a package.
  flushed,
  // Nothing is flushed; the system writes the data back when it likes. After
  // a crash the target may hold the old file, the new one, or on some file
  // systems an empty or partial one: for files that can be made again, such
  // as exports and captures.
  unflushed,
};

// Writes bytes to path atomically: a new hidden temporary file in the same
// folder (".<name>.<random>.tmp"), written, (flushed,) renamed over the
// target, (then the folder flushed). On failure the temporary file is
// removed and ToolError "Could not write <path>: <reason>" is thrown; the
// target is then unchanged.
// `beforeReplace`, when given, runs after the temporary file is complete and
// right before the rename; when it throws, the temporary file is removed and
// its exception passes through unchanged.
void writeFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes,
                         const std::function<void()>& beforeReplace = nullptr);
void writeFileAtomically(FileSystem& files, const std::string& path, std::string_view bytes,
                         Durability durability, const std::function<void()>& beforeReplace = nullptr);

// How a file system compares the names in a folder: whether names that differ
// only in letter case ("Shot.png", "shot.png"), or only in Unicode
// normalisation ("Caf\u00e9" composed, "Cafe\u0301" decomposed), name one entry.
// The usual file systems of macOS fold both; those of Linux neither.
struct NameFolding {
  bool letterCase = false;
  bool normalization = false;
  bool any() const { return letterCase || normalization; }
  friend bool operator==(const NameFolding&, const NameFolding&) = default;
};

// Asks the file system that holds `folder` (or, when it does not exist yet,
// its nearest existing parent, where it would be made) how it compares
// names: creates a hidden probe file there (a temporaryName, lower case, with
// a composed letter), looks for it under its upper-case and its decomposed
// spelling, and removes it. Nothing folds when no probe can be made there.
NameFolding nameFolding(FileSystem& files, const std::string& folder);

// `name` as the comparison of `folding` sees it: canonically decomposed when
// normalisation folds, then each character mapped to one lower-case
// character when letter case folds (so "\u00df" stays apart from "ss"). Two
// names name one entry where their folded names are equal. Bytes that are not
// UTF-8 fold as ASCII letters only.
std::string foldedName(std::string_view name, NameFolding folding);

// The hidden name writeFileAtomically and replaceByExchange give the
// temporary beside `target`: ".<target>.<6 random letters or digits>.tmp".
std::string temporaryName(std::string_view target);
// True for a name temporaryName can give (for some target); when `target` is
// given, only for names it gives for that target.
bool isTemporaryName(std::string_view name, std::optional<std::string_view> target = std::nullopt);

// Temporaries younger than this may belong to a write in flight (ours in
// another process, or the design app's) and are never taken.
inline constexpr std::int64_t kStaleTemporaryNanoseconds = std::int64_t{60} * 60 * 1000000000;  // one hour

// The system's current time, in nanoseconds since the epoch (the scale of
// FileInfo::modifiedNanoseconds).
std::int64_t currentTimeNanoseconds();

// Removes the entries of `folder` named by isTemporaryName (for `target`, if
// given) whose modification time is older than kStaleTemporaryNanoseconds:
// files and links are unlinked, folders removed with removeTree. Failures
// are ignored.
void removeStaleTemporaries(FileSystem& files, const std::string& folder,
                            std::optional<std::string_view> target = std::nullopt);

// Puts `replacement` at `path` and what was at `path` at `replacement`, so
// that `path` always holds one of the two whole: FileSystem::exchange, or
// where there is none, two renames through a hidden name beside `path` (a
// moment without anything at `path`). Throws ToolError on failure, after
// undoing what it can.
void replaceByExchange(FileSystem& files, const std::string& replacement, const std::string& path);

// Creates a folder and all missing parents; an existing folder (or a link to
// one) is fine. Throws ToolError "Could not create the folder <path>: <reason>".
void createFolders(FileSystem& files, const std::string& path);

// Removes a file, a symbolic link (not its target) or a folder with
// everything in it, as far as it can; failures are ignored.
void removeTree(FileSystem& files, const std::string& path);

}  // namespace panelora
