// The change history of a package, for undo: what project.json was before
// each change made through the tools, and the images those documents need.
//
// It lives inside the package, in a hidden folder that the package's own
// clean-up, loadProject and the design app's Images never touch:
//
//   <name>.panelora/.history/index-a.json  the steps, oldest first, and the held
//   <name>.panelora/.history/index-b.json  images: two copies of the index (below)
//   <name>.panelora/.history/<number>.json the project.json bytes before step <number>
//   <name>.panelora/.history/images/<name> an image a kept step's document needs that
//                                          a save took out of Images (a hard link of
//                                          the file that was there, or a copy)
//
// The index is kept twice: each write goes, in place, into the copy older
// than the one read, with a sequence number one higher and a fingerprint of
// its text; the reader takes the newest whole copy. A write cut short
// spoils only the copy being written, and the other one is then the index
// as it was before that write (which a change writes before its save
// replaces project.json). Written again in place, a copy takes a save
// about 11 us; a new file renamed over the index took 164 us (an inode made
// and one dropped each time), 4 % of a 4 ms caption edit.
//
// Each step also carries a fingerprint (size and hash) of the document it
// replaced and of the one its save wrote, so that undo can tell a package
// saved since by another program (the design app) from one only these tools
// changed, and a step whose save never happened (cut short by a crash right
// before project.json was replaced) from a real one.
//
// Bounds: at most kHistorySteps steps, and the images held only for the
// history (not used by the current document) at most kHistoryImageBytes;
// the oldest steps go first, but the newest step always stays (a change
// that removes more image bytes than the bound can still be undone).
//
// Crash safety: files a step needs are written before the index that names
// them, and removed only once the index no longer does (neither copy names
// them: the older copy is the index before the last write, which removed
// nothing until the newer copy was whole); a damaged or missing index reads
// as an empty history. The history's files are not
// flushed to stable storage (a power cut may lose the history, never the
// package): a step whose file no longer matches its fingerprint is refused
// by undo. Nothing here may be shared across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"

namespace panelora {

inline constexpr std::size_t kHistorySteps = 30;
inline constexpr std::uint64_t kHistoryImageBytes = std::uint64_t{200} * 1024 * 1024;

// How much a history keeps (the program's are the defaults).
struct HistoryBounds {
  std::size_t steps = kHistorySteps;
  std::uint64_t imageBytes = kHistoryImageBytes;
};

struct HistoryStep {
  std::uint64_t number = 0;  // names the step's file, "<number>.json"
  std::string tool;          // the tool that made the change
  std::string time;          // local time of the change, "YYYY-MM-DD HH:MM:SS"
  std::string before;        // documentFingerprint of project.json before the change
  std::string after;         // documentFingerprint of what the change's save wrote
  // The images of the document before the change that the history holds.
  // Any other image of it is in Images, or held for a later step (a save
  // took it out) that is kept as long as this one: steps go oldest first.
  std::set<std::string> images;
  friend bool operator==(const HistoryStep&, const HistoryStep&) = default;
};

struct History {
  std::vector<HistoryStep> steps;             // oldest first
  std::map<std::string, std::uint64_t> held;  // .history/images: name -> bytes
  std::uint64_t nextNumber = 1;
  // What the index named when it was read (the files on disk, but for what
  // a step cut short left): writeHistory removes exactly those it no longer
  // names, without listing the folders, but every kSweepSteps steps.
  std::set<std::uint64_t> numbersRead;
  std::set<std::string> heldRead;
  // The folder is there but its index was missing or damaged: what it
  // holds is known only by listing it.
  bool unknownFiles = false;
  // The sequence number of the copy of the index read (0: none), and which
  // copy it was: the next write goes into the other one.
  std::uint64_t sequence = 0;
  int copyRead = 1;
  // The history itself; not what was read.
  friend bool operator==(const History& a, const History& b) {
    return a.steps == b.steps && a.held == b.held && a.nextNumber == b.nextNumber;
  }
};

// Every this many steps, writeHistory also lists the history's folders and
// removes what no index names (what steps cut short left).
inline constexpr std::uint64_t kSweepSteps = 8;

// "<size>-<64-bit hash in hex>" of a document's bytes.
std::string documentFingerprint(std::string_view bytes);

// "YYYY-MM-DD HH:MM:SS" of a local time.
std::string historyTime(const std::tm& time);

// <location>/.history, and the paths of a step's file and of a held image.
std::string historyFolder(const std::string& location);
std::string stepPath(const std::string& location, const HistoryStep& step);
std::string heldImagePath(const std::string& location, const std::string& name);

// The history of the package at `location`; empty when there is none or its
// index cannot be read.
History readHistory(FileSystem& files, const std::string& location);

// What a change's save replaces and writes.
struct HistoryChange {
  std::string tool;
  std::string time;                    // historyTime
  std::string_view beforeBytes;        // project.json as loaded
  std::set<std::string> beforeImages;  // the images it references
  std::string_view afterBytes;         // project.json as the save writes it
  std::set<std::string> afterImages;   // the images that one references
};

// Records `change` as the newest step of `history` and writes the history;
// to be called after the save has written its images and right before it
// replaces project.json. Takes first off the history the newest steps that
// are not in effect (see undoableSteps); records nothing when the document
// does not change. Keeps, in .history/images, the images the
// document before the change references that the save will take out of
// Images. Throws ToolError when a file of the step cannot be written; the
// history on disk is then as it was.
void recordChange(FileSystem& files, const std::string& location, History& history,
                  const HistoryChange& change, const HistoryBounds& bounds = {});

// The steps undo can take, newest first, as indices into history.steps,
// starting from the project.json whose fingerprint is `current`: each the
// step whose save wrote the document the one before it restores. Steps not
// in effect are left out: those after the newest step that wrote `current`,
// or from the newest step that replaced it (undone, or whose save never
// replaced project.json). When no step knows `current`, or the chain breaks
// at a step that did not write the document the step after it replaced, the
// package was saved by another program in between: `changedOutside` says
// so, and the steps end there.
std::vector<std::size_t> undoableSteps(const History& history, const std::string& current,
                                       bool& changedOutside);

// The bytes of a step's document, when its file is whole (its fingerprint is
// the step's `before`).
std::optional<std::string> readStepDocument(FileSystem& files, const std::string& location,
                                            const HistoryStep& step);

// Puts a held image back into Images (a hard link, or a copy), unless
// something is there. Throws ToolError when it cannot.
void restoreHeldImage(FileSystem& files, const std::string& location, const std::string& name);

// Writes `history` (after taking the oldest steps off as its bounds
// require, with `currentImages` the images the document on disk now
// references), then removes the step files and held images it no longer
// names. Throws ToolError when the index cannot be written.
void writeHistory(FileSystem& files, const std::string& location, History& history,
                  const std::set<std::string>& currentImages, const HistoryBounds& bounds = {});

}  // namespace panelora
