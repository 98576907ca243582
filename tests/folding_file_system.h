// A FileSystem that takes names differing only in letter case, or only in
// Unicode normalisation, for one name, as the usual file systems of macOS do:
// the real file system, with every path first resolved to the entries its
// components fold to. Names are stored as first spelt and listed so.
//
// Its folding is deliberately small and its own, so that tests do not check
// the program's folding against itself: ASCII letters, and "\u00e9"/"\u00c9"
// composed or decomposed ("e"/"E" + U+0301). Paths must be absolute.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_system.h"

namespace panelora::testing {

class FoldingFileSystem : public RealFileSystem {
 public:
  explicit FoldingFileSystem(bool letterCase = true, bool normalization = true)
      : letterCase_(letterCase), normalization_(normalization) {}

  // `name` as this file system compares it.
  std::string folded(std::string_view name) const {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (normalization_ && name.substr(i).starts_with("\u00e9")) {
        out += "e\u0301";
        ++i;
      } else if (normalization_ && name.substr(i).starts_with("\u00c9")) {
        out += "E\u0301";
        ++i;
      } else if (letterCase_ && name.substr(i).starts_with("\u00c9")) {
        out += "\u00e9";
        ++i;
      } else {
        out += name[i];
      }
    }
    if (letterCase_) {
      for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    return out;
  }

  // The path of the entries `path` names here: each component replaced by
  // the listed name it folds to when there is no entry of its own spelling.
  std::string resolved(const std::string& path) {
    std::string current;
    std::size_t start = 1;
    while (start <= path.size()) {
      std::size_t end = path.find('/', start);
      if (end == std::string::npos) end = path.size();
      const std::string part = path.substr(start, end - start);
      start = end + 1;
      if (part.empty()) continue;
      std::string next = current + "/" + part;
      if (RealFileSystem::fileInfo(next, /*followLinks=*/false).type == FileInfo::Type::missing) {
        for (const std::string& name : RealFileSystem::listFolder(current.empty() ? "/" : current)) {
          if (folded(name) == folded(part)) {
            next = current + "/" + name;
            break;
          }
        }
      }
      current = std::move(next);
    }
    return current.empty() ? "/" : current;
  }

  std::optional<std::string> readFile(const std::string& path) override {
    return RealFileSystem::readFile(resolved(path));
  }
  std::vector<std::string> listFolder(const std::string& path) override {
    return RealFileSystem::listFolder(resolved(path));
  }
  FileInfo fileInfo(const std::string& path, bool followLinks) override {
    return RealFileSystem::fileInfo(resolved(path), followLinks);
  }
  std::unique_ptr<WritableFile> createFile(const std::string& path) override {
    return RealFileSystem::createFile(resolved(path));
  }
  void makeFolder(const std::string& path) override { RealFileSystem::makeFolder(resolved(path)); }
  void rename(const std::string& from, const std::string& to) override {
    RealFileSystem::rename(resolved(from), resolved(to));
  }
  void exchange(const std::string& a, const std::string& b) override {
    RealFileSystem::exchange(resolved(a), resolved(b));
  }
  void removeFile(const std::string& path) override { RealFileSystem::removeFile(resolved(path)); }
  void removeFolder(const std::string& path) override { RealFileSystem::removeFolder(resolved(path)); }
  void syncFolder(const std::string& path) override { RealFileSystem::syncFolder(resolved(path)); }

 private:
  bool letterCase_;
  bool normalization_;
};

}  // namespace panelora::testing
