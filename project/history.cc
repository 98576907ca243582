#include "project/history.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/error.h"
#include "base/paths.h"

namespace panelora {
namespace {

constexpr int kIndexFormat = 2;

// The two copies of the index (see history.h).
constexpr const char* kIndexNames[2] = {"index-a.json", "index-b.json"};
constexpr std::string_view kIndexHeader = "panelora-history ";

std::string indexPath(const std::string& location, int copy) {
  return joinedPath(historyFolder(location), kIndexNames[copy]);
}
std::string heldFolder(const std::string& location) { return joinedPath(historyFolder(location), "images"); }
std::string stepFileName(std::uint64_t number) { return std::to_string(number) + ".json"; }

// Makes `path` a folder unless it is one. A link or a file there is refused:
// the history never writes outside its package.
void ensureFolder(FileSystem& files, const std::string& location, const std::string& path) {
  const FileInfo info = files.fileInfo(path, /*followLinks=*/false);
  if (info.type == FileInfo::Type::folder) return;
  if (info.type != FileInfo::Type::missing) {
    throw ToolError(lastPathComponent(location) + ": " + path.substr(location.size() + 1) +
                    " is not a folder; Panelora keeps its undo history there and does not follow links.");
  }
  try {
    files.makeFolder(path);
  } catch (const ToolError& error) {
    if (error.errorNumber() != EEXIST) throw;
  }
}

// Puts a copy of the file at `from` at `to`: a hard link where the file
// system makes one, the bytes otherwise.
void linkOrCopy(FileSystem& files, const std::string& from, const std::string& to, Durability durability) {
  try {
    files.link(from, to);
    return;
  } catch (const ToolError&) {
    // No hard links here (or the link failed): copy.
  }
  std::optional<std::string> bytes = files.readFile(from);
  if (!bytes) throw ToolError("Could not read " + from + " to keep it for undo.");
  writeFileAtomically(files, to, *bytes, durability);
}

// A copy of the index: "panelora-history <sequence> <fingerprint of the
// rest>", a line break, and the index's text.
std::string indexCopy(std::uint64_t sequence, const std::string& index) {
  std::string text(kIndexHeader);
  text += std::to_string(sequence);
  text += ' ';
  text += documentFingerprint(index);
  text += '\n';
  text += index;
  return text;
}

// `text` as a decimal number of digits alone; nothing for anything else.
std::optional<std::uint64_t> decimalNumber(std::string_view text) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

// The sequence number and the text of a whole copy of the index; nothing
// for one cut short, damaged or of another kind.
std::optional<std::pair<std::uint64_t, std::string_view>> readIndexCopy(std::string_view text) {
  const std::size_t lineEnd = text.find('\n');
  if (!text.starts_with(kIndexHeader) || lineEnd == std::string_view::npos) return std::nullopt;
  const std::string_view header = text.substr(kIndexHeader.size(), lineEnd - kIndexHeader.size());
  const std::size_t blank = header.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::optional<std::uint64_t> sequence = decimalNumber(header.substr(0, blank));
  const std::string_view index = text.substr(lineEnd + 1);
  if (!sequence || *sequence == 0 || header.substr(blank + 1) != documentFingerprint(index))
    return std::nullopt;
  return std::pair{*sequence, index};
}

// The index as text, a record a line, its fields parted by single blanks:
//   format 2
//   next <number of the next step>
//   step <number> <before> <after> <tool> <time>
//   image <name>          an image of the step above's document that is held
//   held <bytes> <name>   an image the history holds, and its size
// Fields are percent-encoded ("%", blanks and control characters as %XX), so
// that any file name fits. Read with the JSON library, an index of 30 steps
// took 86 us (one file read and parsed); as lines, both copies take 30 us.
std::string encodedField(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '%' || byte <= ' ' || byte == 0x7f) {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 15];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

[[noreturn]] void damagedIndex(const char* what) { throw std::runtime_error(what); }

std::string decodedField(std::string_view text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    damagedIndex("bad escape");
  };
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    if (i + 2 >= text.size()) damagedIndex("bad escape");
    decoded += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
    i += 2;
  }
  return decoded;
}

std::uint64_t numberField(std::string_view text) {
  const std::optional<std::uint64_t> number = decimalNumber(text);
  if (!number) damagedIndex("bad number");
  return *number;
}

std::string imageNameField(std::string_view text) {
  std::string name = decodedField(text);
  if (!isPlainFileName(name)) damagedIndex("bad image name");
  return name;
}

std::string indexText(const History& history) {
  std::string text =
      "format " + std::to_string(kIndexFormat) + "\nnext " + std::to_string(history.nextNumber) + '\n';
  for (const HistoryStep& step : history.steps) {
    text += "step " + std::to_string(step.number) + ' ' + encodedField(step.before) + ' ' +
            encodedField(step.after) + ' ' + encodedField(step.tool) + ' ' + encodedField(step.time) + '\n';
    for (const std::string& name : step.images) text += "image " + encodedField(name) + '\n';
  }
  for (const auto& [name, bytes] : history.held)
    text += "held " + std::to_string(bytes) + ' ' + encodedField(name) + '\n';
  return text;
}

// The history an index holds; throws (any exception) when it is not one.
History parseIndex(std::string_view text) {
  History history;
  bool format = false, next = false;
  std::vector<std::string_view> fields;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) damagedIndex("line not ended");
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    fields.clear();
    for (std::size_t from = 0;;) {
      const std::size_t blank = line.find(' ', from);
      fields.push_back(line.substr(from, blank - from));
      if (blank == std::string_view::npos) break;
      from = blank + 1;
    }
    const std::string_view kind = fields[0];
    if (!format) {
      if (kind != "format" || fields.size() != 2 || numberField(fields[1]) != kIndexFormat)
        damagedIndex("unknown format");
      format = true;
    } else if (kind == "next" && fields.size() == 2 && !next) {
      history.nextNumber = numberField(fields[1]);
      next = true;
    } else if (kind == "step" && fields.size() == 6) {
      HistoryStep& step = history.steps.emplace_back();
      step.number = numberField(fields[1]);
      step.before = decodedField(fields[2]);
      step.after = decodedField(fields[3]);
      step.tool = decodedField(fields[4]);
      step.time = decodedField(fields[5]);
    } else if (kind == "image" && fields.size() == 2 && !history.steps.empty()) {
      history.steps.back().images.insert(imageNameField(fields[1]));
    } else if (kind == "held" && fields.size() == 3) {
      history.held[imageNameField(fields[2])] = numberField(fields[1]);
    } else {
      damagedIndex("unknown record");
    }
  }
  if (!next) damagedIndex("no next number");
  for (const HistoryStep& step : history.steps)
    if (step.number == 0 || step.number >= history.nextNumber) damagedIndex("bad step number");
  return history;
}

// Takes the oldest steps off while there are more than the bounds' steps, or
// while the held images the steps need, but for those of `currentImages`,
// come to more than the bounds' bytes (never the newest step); then lets go
// of held images no step needs.
void applyBounds(History& history, const std::set<std::string>& currentImages, const HistoryBounds& bounds) {
  auto needed = [&history] {
    std::set<std::string> names;
    for (const HistoryStep& step : history.steps) names.insert(step.images.begin(), step.images.end());
    return names;
  };
  while (history.steps.size() > bounds.steps) history.steps.erase(history.steps.begin());
  std::set<std::string> names = needed();
  while (history.steps.size() > 1) {
    std::uint64_t bytes = 0;
    for (const auto& [name, size] : history.held)
      if (names.contains(name) && !currentImages.contains(name)) bytes += size;
    if (bytes <= bounds.imageBytes) break;
    history.steps.erase(history.steps.begin());
    names = needed();
  }
  std::erase_if(history.held, [&names](const auto& entry) { return !names.contains(entry.first); });
}

// How many of the oldest steps the document with fingerprint `current`
// follows: up to the newest step that wrote it, or up to (not including)
// the newest step that replaced it (the steps from there on were undone, or
// their save never replaced project.json). Nothing when no step knows it:
// another program saved the package since.
std::optional<std::size_t> stepsInEffect(const History& history, const std::string& current) {
  for (std::size_t i = history.steps.size(); i-- > 0;) {
    if (history.steps[i].after == current) return i + 1;
    if (history.steps[i].before == current) return i;
  }
  return std::nullopt;
}

// Writes a copy of the index in place; where something other than a file
// of its own is there (a link, a second name of another file), a new file
// replaces that entry instead.
void writeIndexCopy(FileSystem& files, const std::string& path, std::string_view text) {
  try {
    std::unique_ptr<WritableFile> file;
    try {
      file = files.rewriteFile(path);
    } catch (const ToolError& error) {
      const int number = error.errorNumber();
      if (number != ELOOP && number != EMLINK && number != EINVAL) throw;
    }
    if (file) {
      file->append(text);
      file->close();
      return;
    }
  } catch (const ToolError& error) {
    throw systemError(error.errorNumber(), "Could not write " + path);
  }
  writeFileAtomically(files, path, text, Durability::unflushed);
}

}  // namespace

std::string documentFingerprint(std::string_view bytes) {
  // FNV-1a over 8-byte words in four independent lanes (then the last bytes
  // one by one), with a shift mixing high bits down: a save hashes two
  // documents, and a single chain of multiplications took 26 us for a
  // 110 KB project.json, the lanes a quarter of that.
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  constexpr std::uint64_t kBasis = 0xcbf29ce484222325ull;
  std::uint64_t lanes[4] = {kBasis, kBasis ^ 1, kBasis ^ 2, kBasis ^ 3};
  std::size_t i = 0;
  for (; i + 32 <= bytes.size(); i += 32) {
    for (int lane = 0; lane < 4; ++lane) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i + 8 * lane, 8);
      lanes[lane] = (lanes[lane] ^ word) * kPrime;
      lanes[lane] ^= lanes[lane] >> 29;
    }
  }
  std::uint64_t hash = kBasis;
  for (std::uint64_t lane : lanes) {
    hash = (hash ^ lane) * kPrime;
    hash ^= hash >> 29;
  }
  for (; i < bytes.size(); ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * kPrime;
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(bytes.size()) + "-" + text;
}

std::string historyTime(const std::tm& time) {
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &time);
  return text;
}

std::string historyFolder(const std::string& location) { return joinedPath(location, ".history"); }

std::string stepPath(const std::string& location, const HistoryStep& step) {
  return joinedPath(historyFolder(location), stepFileName(step.number));
}

std::string heldImagePath(const std::string& location, const std::string& name) {
  return joinedPath(heldFolder(location), name);
}

History readHistory(FileSystem& files, const std::string& location) {
  if (files.fileInfo(historyFolder(location), /*followLinks=*/false).type != FileInfo::Type::folder)
    return {};
  std::optional<std::string> texts[2];
  std::optional<std::pair<std::uint64_t, std::string_view>> wholes[2];  // views into texts
  for (int copy = 0; copy < 2; ++copy) {
    texts[copy] = files.readFile(indexPath(location, copy));
    if (texts[copy]) wholes[copy] = readIndexCopy(*texts[copy]);
  }
  const int newer = wholes[1] && (!wholes[0] || wholes[1]->first > wholes[0]->first) ? 1 : 0;
  for (const int copy : {newer, 1 - newer}) {  // the newest whole copy first
    if (!wholes[copy]) continue;
    try {
      History history = parseIndex(wholes[copy]->second);
      for (const HistoryStep& step : history.steps) history.numbersRead.insert(step.number);
      for (const auto& entry : history.held) history.heldRead.insert(entry.first);
      history.sequence = wholes[copy]->first;
      history.copyRead = copy;
      return history;
    } catch (const std::exception&) {
      // Whole but not an index of ours: the other copy, or none.
    }
  }
  History unknown;  // damaged or missing: the history starts again
  unknown.unknownFiles = true;
  return unknown;
}

void recordChange(FileSystem& files, const std::string& location, History& history,
                  const HistoryChange& change, const HistoryBounds& bounds) {
  const std::string before = documentFingerprint(change.beforeBytes);
  // Steps written for a save that never replaced project.json, or undone
  // without the index saying so.
  if (std::optional<std::size_t> inEffect = stepsInEffect(history, before)) history.steps.resize(*inEffect);
  if (change.beforeBytes == change.afterBytes) return;

  HistoryStep step{
      history.nextNumber++, change.tool, change.time, before, documentFingerprint(change.afterBytes), {}};
  ensureFolder(files, location, historyFolder(location));
  // The document being replaced is kept by a second name of its file (the
  // save then puts a new file in its place), which writes nothing: the save
  // has just checked that project.json is still the file loaded, and undo
  // checks the step's bytes against `before`. Where there are no links, its
  // bytes are written.
  const std::string stepFile = stepPath(location, step);
  if (files.fileInfo(stepFile, /*followLinks=*/false).type != FileInfo::Type::missing)
    removeTree(files, stepFile);  // left by a step cut short
  try {
    files.link(joinedPath(location, "project.json"), stepFile);
  } catch (const ToolError&) {
    writeFileAtomically(files, stepFile, change.beforeBytes, Durability::unflushed);
  }

  // The images the save is about to take out of Images.
  bool heldFolderMade = false;
  for (const std::string& name : change.beforeImages) {
    if (change.afterImages.contains(name) || history.held.contains(name) || !isPlainFileName(name)) continue;
    const std::string source = joinedPath(joinedPath(location, "Images"), name);
    const FileInfo info = files.fileInfo(source, /*followLinks=*/false);
    if (info.type != FileInfo::Type::file) continue;
    if (!heldFolderMade) {
      ensureFolder(files, location, heldFolder(location));
      heldFolderMade = true;
    }
    const std::string target = heldImagePath(location, name);
    // A file the index does not name, left by a step cut short.
    if (files.fileInfo(target, /*followLinks=*/false).type != FileInfo::Type::missing)
      removeTree(files, target);
    linkOrCopy(files, source, target, Durability::unflushed);
    history.held[name] = info.size;
  }
  for (const std::string& name : change.beforeImages)
    if (history.held.contains(name)) step.images.insert(name);
  history.steps.push_back(std::move(step));
  writeHistory(files, location, history, change.afterImages, bounds);
}

std::vector<std::size_t> undoableSteps(const History& history, const std::string& current,
                                       bool& changedOutside) {
  std::vector<std::size_t> steps;
  const std::optional<std::size_t> inEffect = stepsInEffect(history, current);
  changedOutside = !inEffect && !history.steps.empty();
  std::string document = current;
  for (std::size_t i = inEffect.value_or(0); i-- > 0;) {
    const HistoryStep& step = history.steps[i];
    if (step.after == document) {
      steps.push_back(i);
      document = step.before;
    } else if (step.before != document) {  // else: its save never happened
      changedOutside = true;
      break;
    }
  }
  return steps;
}

std::optional<std::string> readStepDocument(FileSystem& files, const std::string& location,
                                            const HistoryStep& step) {
  const std::string path = stepPath(location, step);
  if (files.fileInfo(path, /*followLinks=*/false).type != FileInfo::Type::file) return std::nullopt;
  std::optional<std::string> bytes = files.readFile(path);
  if (!bytes || documentFingerprint(*bytes) != step.before) return std::nullopt;
  return bytes;
}

void restoreHeldImage(FileSystem& files, const std::string& location, const std::string& name) {
  const std::string images = joinedPath(location, "Images");
  const std::string target = joinedPath(images, name);
  if (files.fileInfo(target, /*followLinks=*/false).type != FileInfo::Type::missing) return;
  const std::string source = heldImagePath(location, name);
  if (files.fileInfo(source, /*followLinks=*/false).type != FileInfo::Type::file)
    throw ToolError(lastPathComponent(location) + ": the undo history lost the image " + name +
                    "; nothing was undone.");
  createFolders(files, images);
  linkOrCopy(files, source, target, Durability::flushed);
}

void writeHistory(FileSystem& files, const std::string& location, History& history,
                  const std::set<std::string>& currentImages, const HistoryBounds& bounds) {
  applyBounds(history, currentImages, bounds);
  const std::string folder = historyFolder(location);
  ensureFolder(files, location, folder);
  const int copy = history.sequence == 0 ? 0 : 1 - history.copyRead;
  writeIndexCopy(files, indexPath(location, copy), indexCopy(history.sequence + 1, indexText(history)));
  history.sequence += 1;
  history.copyRead = copy;

  // Only now that the index no longer names them: the files of steps taken
  // off and held images no step needs; every kSweepSteps steps (and for a
  // history that was not read whole) also what a step cut short left
  // (hidden temporaries once stale), which takes listing the folders.
  std::set<std::uint64_t> kept;
  for (const HistoryStep& step : history.steps) kept.insert(step.number);
  for (std::uint64_t number : history.numbersRead)
    if (!kept.contains(number)) removeTree(files, joinedPath(folder, stepFileName(number)));
  for (const std::string& name : history.heldRead)
    if (!history.held.contains(name)) removeTree(files, heldImagePath(location, name));
  history.numbersRead = std::move(kept);
  history.heldRead.clear();
  for (const auto& entry : history.held) history.heldRead.insert(entry.first);
  const bool listFolders =
      history.unknownFiles || history.nextNumber % kSweepSteps == 0 || history.steps.empty();
  history.unknownFiles = false;
  if (!listFolders) return;

  std::set<std::string> named{kIndexNames[0], kIndexNames[1], "images"};
  for (const HistoryStep& step : history.steps) named.insert(stepFileName(step.number));
  auto sweep = [&files](const std::string& path, const auto& keep) {
    bool hidden = false;
    for (const std::string& name : files.listFolder(path)) {
      if (name.starts_with('.'))
        hidden = true;
      else if (!keep(name))
        removeTree(files, joinedPath(path, name));
    }
    if (hidden) removeStaleTemporaries(files, path);
  };
  sweep(folder, [&named](const std::string& name) { return named.contains(name); });
  const std::string held = heldFolder(location);
  if (files.fileInfo(held, /*followLinks=*/false).type == FileInfo::Type::folder)
    sweep(held, [&history](const std::string& name) { return history.held.contains(name); });
}

}  // namespace panelora
