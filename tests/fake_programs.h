// Test helpers: small fake programs (POSIX shell scripts) that stand in for
// xcrun, adb and the opener, record every run and print canned output.
// Header-only and used only by the tests.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devices/programs.h"
#include "test_util.h"

namespace panelora::testing {

// A folder of fake programs sharing one log. Each fake appends its
// arguments to the log, one per line, followed by a line "----".
class FakePrograms {
 public:
  // Writes an executable script `name` that logs its run, then runs `body`
  // (shell commands; "$@" are its arguments). Returns its path.
  std::string add(const std::string& name, const std::string& body) {
    const std::string path = folder_ / name;
    writeFile(path, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo ----; } >> '" +
                        logPath() + "'\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // Writes a data file beside the programs (for fakes to print); returns its path.
  std::string addFile(const std::string& name, const std::string& bytes) {
    const std::string path = folder_ / name;
    writeFile(path, bytes);
    return path;
  }

  // Records a wait in the log as the line "wait <seconds>" and "----", so a
  // test sees where it happened among the runs.
  std::function<void(double)> recordingWait() {
    const std::string log = logPath();
    return [log](double seconds) {
      std::ofstream out(log, std::ios::app);
      out << "wait " << seconds << "\n----\n";
    };
  }

  // Every run so far, in order, each as its list of arguments.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> result;
    std::istringstream in(readFile(logPath()));
    std::vector<std::string> current;
    for (std::string line; std::getline(in, line);) {
      if (line == "----") {
        result.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return result;
  }

  std::string logPath() const { return folder_ / "runs.log"; }
  std::string path(const std::string& name) const { return folder_ / name; }

  // Programs that find nothing real: xcrun and adb candidates point into this
  // folder (at files that may not exist yet), waits are recorded, temporary
  // files go to `temporaryFolder`.
  DevicePrograms programs(const std::string& temporaryFolder = "/tmp") {
    DevicePrograms programs = DevicePrograms::standard();
    programs.temporaryFolder = temporaryFolder;
    programs.xcrun = path("xcrun");
    programs.adbCandidates = std::vector<std::string>{path("adb")};
    programs.opener = path("open");
    programs.wait = recordingWait();
    return programs;
  }

 private:
  TempDir folder_;
};

// A fresh folder to hand to the code as its temporary folder, so a test can
// see every temporary file the code makes.
class TemporaryFolder {
 public:
  const std::filesystem::path& path() const { return folder_.path(); }
  std::string text() const { return folder_.path().string(); }

  // Names of the files in the folder.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

 private:
  TempDir folder_;
};

// A valid PNG of the given size, every pixel opaque grey (8-bit RGB, zlib
// stored blocks, so no compression library is needed).
inline std::string pngOfSize(int width, int height) {
  auto bigEndian = [](std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
  };
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw.append(static_cast<std::size_t>(width) * 3, static_cast<char>(0x80));
  }
  std::string zlib = "\x78\x01";
  std::uint32_t a = 1, b = 0;
  for (unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  for (std::size_t offset = 0; offset < raw.size() || offset == 0; offset += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
    const bool last = offset + length >= raw.size();
    zlib += static_cast<char>(last ? 1 : 0);
    zlib += static_cast<char>(length & 0xFF);
    zlib += static_cast<char>(length >> 8);
    zlib += static_cast<char>(~length & 0xFF);
    zlib += static_cast<char>((~length >> 8) & 0xFF);
    zlib += raw.substr(offset, length);
    if (last) break;
  }
  zlib += bigEndian((b << 16) | a);
  std::string header = bigEndian(static_cast<std::uint32_t>(width)) +
                       bigEndian(static_cast<std::uint32_t>(height)) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) +
         pngChunk("IEND", "");
}

}  // namespace panelora::testing
