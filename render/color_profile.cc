#include "render/color_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_annotations.h"

namespace panelora {
namespace {

// Bitmap's pixel layout as Little CMS sees it: bytes B, G, R, A on
// little-endian machines, A, R, G, B on big-endian ones.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr cmsUInt32Number kPixelFormat = TYPE_ARGB_8;
#else
constexpr cmsUInt32Number kPixelFormat = TYPE_BGRA_8;
#endif

struct Profile {
  cmsHPROFILE handle;
  explicit Profile(cmsHPROFILE h) : handle(h) {}
  ~Profile() {
    if (handle) cmsCloseProfile(handle);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
};

// True when the transform maps a grid of colours (every fifth level of each
// channel, the extremes included) onto themselves: an sRGB profile, whose
// conversion would only cost time.
bool leavesColoursUnchanged(cmsHTRANSFORM transform) {
  std::vector<std::uint32_t> grid;
  for (std::uint32_t r = 0; r <= 255; r += 5)
    for (std::uint32_t g = 0; g <= 255; g += 5)
      for (std::uint32_t b = 0; b <= 255; b += 5) grid.push_back(0xFF000000u | r << 16 | g << 8 | b);
  std::vector<std::uint32_t> converted = grid;  // in place, as convert() works
  cmsDoTransform(transform, converted.data(), converted.data(),
                 static_cast<cmsUInt32Number>(converted.size()));
  return converted == grid;
}

ColorConversionRef makeConversion(std::string_view iccProfile) {
  if (iccProfile.empty() || iccProfile.size() > UINT32_MAX) return nullptr;
  Profile source(cmsOpenProfileFromMem(iccProfile.data(), static_cast<cmsUInt32Number>(iccProfile.size())));
  if (!source.handle || cmsGetColorSpace(source.handle) != cmsSigRgbData) return nullptr;
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb.handle) return nullptr;
  cmsHTRANSFORM transform = cmsCreateTransform(source.handle, kPixelFormat, srgb.handle, kPixelFormat,
                                               INTENT_RELATIVE_COLORIMETRIC, 0);
  if (!transform) return nullptr;
  std::unique_ptr<void, void (*)(cmsHTRANSFORM)> owned(transform, cmsDeleteTransform);
  if (leavesColoursUnchanged(transform)) return nullptr;
  auto conversion = std::make_shared<const ColorConversion>(transform);
  owned.release();
  return conversion;
}

struct CacheEntry {
  std::string profile;
  ColorConversionRef conversion;  // nullptr: keep the pixels as they are
};

}  // namespace

ColorConversion::~ColorConversion() { cmsDeleteTransform(transform_); }

// In place: Little CMS leaves the output's alpha bytes alone unless asked to
// copy them (cmsFLAGS_COPY_ALPHA), so alpha is kept without that extra pass.
void ColorConversion::convert(std::uint32_t* pixels, std::size_t count) const {
  // One call per row in practice; lcms counts a call's bytes in 32 bits.
  constexpr std::size_t kMaxPerCall = UINT32_MAX / 4;
  while (count > 0) {
    std::size_t n = std::min(count, kMaxPerCall);
    cmsDoTransform(transform_, pixels, pixels, static_cast<cmsUInt32Number>(n));
    pixels += n;
    count -= n;
  }
}

ColorConversionRef srgbConversion(std::string_view iccProfile) {
  struct Cache {
    Mutex mutex;
    std::vector<CacheEntry> entries GUARDED_BY(mutex);  // most recently used first
  };
  static Cache& shared = *new Cache;  // never destroyed: pool threads may use it at exit
  if (iccProfile.empty()) return nullptr;
  MutexLock lock(shared.mutex);
  std::vector<CacheEntry>& cache = shared.entries;
  auto hit = std::find_if(cache.begin(), cache.end(),
                          [&](const CacheEntry& entry) { return entry.profile == iccProfile; });
  if (hit == cache.end()) {
    CacheEntry made{std::string(iccProfile), makeConversion(iccProfile)};
    if (cache.size() >= kCachedColorConversions) cache.pop_back();
    cache.insert(cache.begin(), std::move(made));
  } else {
    std::rotate(cache.begin(), hit, hit + 1);
  }
  return cache.front().conversion;
}

}  // namespace panelora
