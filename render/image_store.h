// The cache of decoded and corner-rounded bitmaps (decoding itself is
// render/image_decode.h's).
//
// The program keeps one ImageStore for its whole run, in its Renderer
// (render/renderer.h); tests make their own. A store may be used from
// several threads at once (see ImageStore).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/thread_annotations.h"
#include "base/work_pool.h"
#include "project/image_data.h"
#include "render/bitmap.h"
#include "render/image_decode.h"

namespace panelora {

// The cache of decoded and corner-rounded bitmaps, bounded by bytes.
//
// Entries are keyed by ImageData::identity(), never by file name alone: a file
// changed on disk (new size, time or inode) is a new entry, and packages
// never share entries. Plain and rounded bitmaps count against one budget,
// each with the memory its pixels take (pixelMemoryBytes of width x height x
// 4 bytes); when it is exceeded the least recently used entries go first. A
// bitmap larger than the whole budget is handed out but not kept. Bitmaps
// handed out are shared, never copied, and stay valid after eviction.
//
// Safe to call from several threads at once: a mutex guards the cache, and
// decoding and rounding run outside it (two threads missing the same entry
// may both decode it; the first one stored wins; a rounded or reduced version
// is made once, its other askers waiting for it). Decoding and reducing run
// in parts on the work pool a call is given, if any; the store keeps none.
class ImageStore {
 public:
  static constexpr std::size_t kDefaultBudgetBytes = std::size_t{512} << 20;

  explicit ImageStore(std::size_t budgetBytes = kDefaultBudgetBytes) : budget_(budgetBytes) {}
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // Decoded image of `name` in `images`, from the cache or decoded and
  // cached. nullptr for no name, no such image, unreadable or undecodable
  // bytes (not cached).
  BitmapRef cachedImage(const std::optional<std::string>& name, const ImageMap& images,
                        WorkPool* work = nullptr);
  // The same for one image's bytes; a refusal for size or memory (see
  // decodeImage) is described in `*refusal` when given.
  BitmapRef cachedImage(const ImageData& image, DecodeRefusal* refusal = nullptr, WorkPool* work = nullptr);

  // cachedImage with its corners cut round (continuous style, see
  // render/corners.h) at radiusPercent of its width, rounded to one decimal
  // (halves away from zero); a rounded radius <= 0 gives the plain bitmap.
  // One rounded version is kept per image: storing a new radius drops the
  // image's other one. When rounding fails, the plain bitmap is returned and
  // nothing cached.
  BitmapRef roundedImage(const std::optional<std::string>& name, const ImageMap& images, double radiusPercent,
                         WorkPool* work = nullptr);

  // roundedImage resampled to exactly width x height with the area filter of
  // render/resample.h, for drawing a reduced copy at one pixel per pixel. It
  // is made from the decoded image a band of rows at a time: the full-size
  // rounded version is neither made nor cached for it. One reduced version is
  // kept per image: another size or radius replaces it. roundedImage when
  // resampling fails; nullptr as roundedImage.
  BitmapRef reducedImage(const std::optional<std::string>& name, const ImageMap& images, double radiusPercent,
                         int width, int height, WorkPool* work = nullptr);

  // What is cached for the identity `from` (plain and rounded) is from now on
  // cached for `to` instead, replacing what `to` had: for bytes that were
  // written to a file, whose identity then changes.
  void rekey(const std::string& from, const std::string& to);

  // For tests and benchmarks: forget everything.
  void clear();

  // Bytes of the bitmaps held, and the number of entries (plain and rounded).
  std::size_t heldBytes() const;
  std::size_t entryCount() const;

 private:
  struct Entry {
    std::string key;     // identity; + "#" for the rounded version, + "@" for the reduced one
    std::string radius;  // of a rounded version, "%.1f"; of a reduced one, "%.1f <width>x<height>"
    BitmapRef bitmap;
  };
  using Entries = std::list<Entry>;  // most recently used first

  // The entry for `key` (moved to the front), or nothing.
  Entries::iterator findLocked(const std::string& key) REQUIRES(mutex_);
  // Stores or replaces `key`, then evicts down to the budget.
  BitmapRef storeLocked(Entry entry) REQUIRES(mutex_);
  // The bitmap cached under `key` if it is `variant` (a radius, a size),
  // else what make() gives, stored there in place of any other variant;
  // nullptr when make() gives nothing or runs out of memory. While one
  // thread makes a variant, others that ask for the same one wait for it
  // instead of making it too.
  BitmapRef variant(const std::string& key, const std::string& variant,
                    const std::function<BitmapRef()>& make) EXCLUDES(mutex_);

  const std::size_t budget_;
  mutable Mutex mutex_;
  std::size_t held_ GUARDED_BY(mutex_) = 0;
  Entries entries_ GUARDED_BY(mutex_);
  std::unordered_map<std::string, Entries::iterator> index_ GUARDED_BY(mutex_);
  // Variants being made, by key and variant: what their makers will give.
  std::map<std::pair<std::string, std::string>, std::shared_future<BitmapRef>> making_ GUARDED_BY(mutex_);
};

}  // namespace panelora
