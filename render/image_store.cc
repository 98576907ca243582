#include "render/image_store.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "base/work_pool.h"
#include "render/cairo_handles.h"
#include "render/corners.h"
#include "render/image_decode.h"
#include "render/resample.h"

namespace panelora {

namespace {

// Draws the source with its corners cut round at `radius` pixels into
// `rows` rows of `data` (transparent), which stand for source rows from
// `top` on. False when Cairo cannot do it.
bool drawRoundedRows(const Bitmap& source, double radius, std::uint32_t* data, int top, int rows) {
  if (cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, source.width) != source.stride()) return false;
  // Cairo only reads from the source surface.
  Surface from = surfaceOver(source);
  Surface to(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32,
                                                 source.width, rows, source.stride()));
  {
    Context context(cairo_create(to.get()));
    cairo_t* cr = context.get();
    cairo_translate(cr, 0, -top);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    continuousRoundedRectPath(cr, 0, 0, source.width, source.height, radius);
    cairo_clip(cr);
    cairo_set_source_surface(cr, from.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_NONE);
    cairo_paint(cr);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  }
  cairo_surface_flush(to.get());
  bool ok = cairo_surface_status(to.get()) == CAIRO_STATUS_SUCCESS &&
            cairo_surface_status(from.get()) == CAIRO_STATUS_SUCCESS;
  return ok;
}

// The source with its corners cut round at `radius` pixels; nullptr when
// Cairo cannot do it.
BitmapRef roundCorners(const Bitmap& source, double radius) {
  auto result = std::make_shared<Bitmap>(source.width, source.height);  // all transparent
  if (!drawRoundedRows(source, radius, result->pixels.data(), 0, source.height)) return nullptr;
  return result;
}

// roundCorners(source, radius) resampled to width x height. Rows that no
// corner reaches go into the reducer as they are; the others are rounded a
// band at a time: the whole rounded copy, as large as the source, is never
// held. The target's rows are made in parts, on the pool's free threads
// when given. nullptr when Cairo cannot do it.
BitmapRef reducedRoundCorners(const Bitmap& source, double radius, int width, int height, WorkPool* work) {
  constexpr int kBandRows = 64;
  const std::size_t parts =
      std::min<std::size_t>({partWorkers(work), static_cast<std::size_t>(height),
                             static_cast<std::size_t>(source.height / (4 * kBandRows) + 1)});
  // Source rows [cornerRows, source.height - cornerRows) are whole.
  const int cornerRows =
      static_cast<int>(std::min<double>(std::ceil(continuousCornerExtent(radius)), source.height));
  std::vector<Bitmap> made(parts);
  runParts(work, parts, [&](std::size_t part) {
    AreaReducer reducer(source.width, source.height, width, height, partStart(height, part, parts),
                        partStart(height, part + 1, parts));
    Bitmap band;  // made for the first rounded rows
    for (int top = reducer.firstSourceRow(); top < reducer.endSourceRow();) {
      if (top >= cornerRows && top < source.height - cornerRows) {
        reducer.addRow(source.pixels.data() + static_cast<std::size_t>(top) * source.width);
        ++top;
        continue;
      }
      if (band.height == 0) {
        // At least kBandRows rows, and enough to make the band take huge pages.
        const int bandRows = std::min(
            source.height, std::max(kBandRows, static_cast<int>(kHugePageBufferBytes / source.stride()) + 1));
        band = Bitmap(source.width, bandRows, Bitmap::unset);
      }
      const int stop =
          top < cornerRows ? std::min(cornerRows, reducer.endSourceRow()) : reducer.endSourceRow();
      const int rows = std::min(band.height, stop - top);
      std::fill_n(band.pixels.data(), static_cast<std::size_t>(rows) * source.width, 0u);
      if (!drawRoundedRows(source, radius, band.pixels.data(), top, rows)) return;
      for (int y = 0; y < rows; ++y)
        reducer.addRow(band.pixels.data() + static_cast<std::size_t>(y) * band.width);
      top += rows;
    }
    made[part] = reducer.finish();
  });
  if (parts == 1) return made[0].width == 0 ? nullptr : std::make_shared<const Bitmap>(std::move(made[0]));
  auto reduced = std::make_shared<Bitmap>(width, height, Bitmap::unset);
  std::size_t at = 0;
  for (const Bitmap& part : made) {
    if (part.width == 0) return nullptr;
    std::copy(part.pixels.begin(), part.pixels.end(),
              reduced->pixels.begin() + static_cast<std::ptrdiff_t>(at));
    at += part.pixels.size();
  }
  return reduced;
}

std::size_t bitmapBytes(const Bitmap& bitmap) {
  return pixelMemoryBytes(static_cast<std::size_t>(bitmap.stride()) *
                          static_cast<std::size_t>(bitmap.height));
}

}  // namespace

ImageStore::Entries::iterator ImageStore::findLocked(const std::string& key) {
  auto hit = index_.find(key);
  if (hit == index_.end()) return entries_.end();
  entries_.splice(entries_.begin(), entries_, hit->second);
  return hit->second;
}

BitmapRef ImageStore::storeLocked(Entry entry) {
  if (auto old = index_.find(entry.key); old != index_.end()) {
    held_ -= bitmapBytes(*old->second->bitmap);
    entries_.erase(old->second);
    index_.erase(old);
  }
  BitmapRef bitmap = entry.bitmap;
  const std::size_t size = bitmapBytes(*bitmap);
  if (size > budget_) return bitmap;
  held_ += size;
  entries_.push_front(std::move(entry));
  index_[entries_.front().key] = entries_.begin();
  while (held_ > budget_) {
    Entry& last = entries_.back();
    held_ -= bitmapBytes(*last.bitmap);
    index_.erase(last.key);
    entries_.pop_back();
  }
  return bitmap;
}

BitmapRef ImageStore::cachedImage(const std::optional<std::string>& name, const ImageMap& images,
                                  WorkPool* work) {
  if (!name) return nullptr;
  auto image = images.find(*name);
  if (image == images.end()) return nullptr;
  return cachedImage(image->second, nullptr, work);
}

BitmapRef ImageStore::cachedImage(const ImageData& image, DecodeRefusal* refusal, WorkPool* work) {
  const std::string& key = image.identity();
  {
    MutexLock lock(mutex_);
    if (auto hit = findLocked(key); hit != entries_.end()) return hit->bitmap;
  }
  std::shared_ptr<const std::string> bytes = image.bytes();
  if (!bytes) return nullptr;
  BitmapRef bitmap = decodeImage(*bytes, refusal, work);
  if (!bitmap) return nullptr;
  MutexLock lock(mutex_);
  if (auto hit = findLocked(key); hit != entries_.end()) return hit->bitmap;  // another thread was quicker
  return storeLocked(Entry{key, "", std::move(bitmap)});
}

namespace {

// A corner radius in percent, rounded to one decimal (halves away from zero).
double roundedPercent(double radiusPercent) { return std::round(radiusPercent * 10) / 10; }

}  // namespace

BitmapRef ImageStore::roundedImage(const std::optional<std::string>& name, const ImageMap& images,
                                   double radiusPercent, WorkPool* work) {
  BitmapRef bitmap = cachedImage(name, images, work);
  if (!bitmap) return nullptr;
  double rounded = roundedPercent(radiusPercent);
  if (!(rounded > 0)) return bitmap;  // also for not-a-number

  char radiusText[64];
  std::snprintf(radiusText, sizeof radiusText, "%.1f", rounded);
  BitmapRef made = variant(images.at(*name).identity() + "#", radiusText,
                           [&] { return roundCorners(*bitmap, rounded * bitmap->width / 100); });
  return made ? made : bitmap;
}

BitmapRef ImageStore::reducedImage(const std::optional<std::string>& name, const ImageMap& images,
                                   double radiusPercent, int width, int height, WorkPool* work) {
  BitmapRef bitmap = cachedImage(name, images, work);
  if (!bitmap) return nullptr;
  if (width < 1 || height < 1) return roundedImage(name, images, radiusPercent, work);
  double rounded = roundedPercent(radiusPercent);
  char reducedText[96];
  std::snprintf(reducedText, sizeof reducedText, "%.1f %dx%d", rounded, width, height);
  BitmapRef made = variant(images.at(*name).identity() + "@", reducedText, [&]() -> BitmapRef {
    if (!(rounded > 0)) return std::make_shared<const Bitmap>(resampled(*bitmap, width, height));
    return reducedRoundCorners(*bitmap, rounded * bitmap->width / 100, width, height, work);
  });
  return made ? made : roundedImage(name, images, radiusPercent, work);
}

BitmapRef ImageStore::variant(const std::string& key, const std::string& variant,
                              const std::function<BitmapRef()>& make) {
  const std::pair<std::string, std::string> making{key, variant};
  std::promise<BitmapRef> promise;
  std::shared_future<BitmapRef> madeElsewhere;
  {
    MutexLock lock(mutex_);
    if (auto hit = findLocked(key); hit != entries_.end() && hit->radius == variant) return hit->bitmap;
    if (auto other = making_.find(making); other != making_.end())
      madeElsewhere = other->second;
    else
      making_.emplace(making, promise.get_future().share());
  }
  if (madeElsewhere.valid()) return madeElsewhere.get();
  BitmapRef made;
  try {
    made = make();
  } catch (const std::bad_alloc&) {
    made = nullptr;
  } catch (...) {
    MutexLock lock(mutex_);
    making_.erase(making);
    promise.set_exception(std::current_exception());
    throw;
  }
  MutexLock lock(mutex_);
  making_.erase(making);
  // One variant per key: this one replaces any other.
  if (made) made = storeLocked(Entry{key, variant, std::move(made)});
  promise.set_value(made);
  return made;
}

void ImageStore::rekey(const std::string& from, const std::string& to) {
  if (from == to) return;
  MutexLock lock(mutex_);
  for (const char* suffix : {"", "#", "@"}) {
    auto moving = index_.find(from + suffix);
    if (moving == index_.end()) continue;
    Entry entry = std::move(*moving->second);
    entries_.erase(moving->second);
    index_.erase(moving);
    held_ -= bitmapBytes(*entry.bitmap);
    entry.key = to + suffix;
    storeLocked(std::move(entry));
  }
}

void ImageStore::clear() {
  MutexLock lock(mutex_);
  entries_.clear();
  index_.clear();
  held_ = 0;
}

std::size_t ImageStore::heldBytes() const {
  MutexLock lock(mutex_);
  return held_;
}

std::size_t ImageStore::entryCount() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

}  // namespace panelora
