// A FileSystem for fault injection: the real file system, failing the Nth
// operation that can fail (reading, listing, creating, rewriting, appending, syncing,
// closing, making folders, renaming, linking, exchanging, removing), counted from 1,
// with EIO. Reads fail by returning nothing. It also records the paths read,
// and those of the files and folders flushed.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/file_system.h"

namespace panelora::testing {

// Passes file operations on to the real file system, but first counts each one in a counter shared
// with the files it hands out. Overrides and open files both go through fails(), directly or by
// way of check(), so the numbering follows the order of calls across the whole object. Just one
// operation is made to fail; those after it reach the disk again, which lets a test watch the
// cleanup.
class FaultyFileSystem : public RealFileSystem {
 public:
  // 0: never fail.
  explicit FaultyFileSystem(int failAt = 0) : failAt_(failAt) {}

  int operations() const { return count_; }
  // Stays true once the count reaches failAt_, so a test can tell an injected failure from a run
  // that ended too early to meet it.
  bool failed() const { return failAt_ != 0 && count_ >= failAt_; }
  std::vector<std::string> reads;
  std::vector<std::string> syncs;

  std::optional<std::string> readFile(const std::string& path) override {
    reads.push_back(path);
    if (fails()) return std::nullopt;
    return RealFileSystem::readFile(path);
  }
  std::vector<std::string> listFolder(const std::string& path) override {
    // The result looks like that of an empty folder; only failed() tells them apart.
    if (fails()) return {};
    return RealFileSystem::listFolder(path);
  }
  std::unique_ptr<WritableFile> createFile(const std::string& path) override {
    check(path);
    return std::make_unique<File>(*this, RealFileSystem::createFile(path), path);
  }
  std::unique_ptr<WritableFile> rewriteFile(const std::string& path) override {
    check(path);
    return std::make_unique<File>(*this, RealFileSystem::rewriteFile(path), path);
  }
  void makeFolder(const std::string& path) override {
    check(path);
    RealFileSystem::makeFolder(path);
  }
  void rename(const std::string& from, const std::string& to) override {
    check(to);
    RealFileSystem::rename(from, to);
  }
  void link(const std::string& from, const std::string& to) override {
    check(to);
    RealFileSystem::link(from, to);
  }
  void exchange(const std::string& a, const std::string& b) override {
    check(b);
    RealFileSystem::exchange(a, b);
  }
  void removeFile(const std::string& path) override {
    check(path);
    RealFileSystem::removeFile(path);
  }
  void removeFolder(const std::string& path) override {
    check(path);
    RealFileSystem::removeFolder(path);
  }
  void syncFolder(const std::string& path) override {
    // Recorded before the check, so a flush that is made to fail is listed too.
    syncs.push_back(path);
    check(path);
    RealFileSystem::syncFolder(path);
  }

 private:
  // Keeps a reference to its owner, so it must not outlive the file system. With failAt 3, create
  // is 1, append is 2 and sync throws.
  class File : public WritableFile {
   public:
    File(FaultyFileSystem& owner, std::unique_ptr<WritableFile> file, std::string path)
        : owner_(owner), file_(std::move(file)), path_(std::move(path)) {}
    void append(std::string_view bytes) override {
      owner_.check(path_);
      file_->append(bytes);
    }
    void sync() override {
      owner_.syncs.push_back(path_);
      owner_.check(path_);
      file_->sync();
    }
    void close() override {
      // On an injected failure the wrapped file's close() is not called.
      owner_.check(path_);
      file_->close();
    }

   private:
    FaultyFileSystem& owner_;
    std::unique_ptr<WritableFile> file_;
    std::string path_;
  };

  // Counting starts at 1, so a failAt_ of 0 is not matched.
  bool fails() { return ++count_ == failAt_; }
  void check(const std::string& path) {
    if (fails()) throw systemError(EIO, path);
  }

  int failAt_;
  int count_ = 0;
};

}  // namespace panelora::testing
