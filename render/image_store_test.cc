#include "render/image_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/work_pool.h"
#include "image_fixtures.h"
#include "project/package.h"
#include "project/project_json.h"
#include "render/resample.h"
#include "test_util.h"

namespace panelora {
namespace {

using Images = ImageMap;
namespace fs = std::filesystem;

std::string solidPng(int width, int height, std::uint32_t rgba) {
  return fixtures::rgbaPng(width, height, [rgba](int, int) { return rgba; });
}

class ImageStoreTest : public ::testing::Test {
 protected:
  ImageStore store;
  WorkPool* const work = &testing::testWorkPool();  // for the calls that make their bitmaps in parts
  // 200 × 100, opaque red.
  Images images{{"shot.png", fixtures::rgbaPng(200, 100, [](int, int) { return 0xFF0000FFu; })},
                {"other.png", fixtures::rgbaPng(10, 10, [](int, int) { return 0x00FF00FFu; })}};
};

TEST_F(ImageStoreTest, CachedImageDecodesOncePerBytesAndNeverAnswersForAnotherMap) {
  EXPECT_EQ(store.cachedImage(std::nullopt, images), nullptr);
  EXPECT_EQ(store.cachedImage("missing.png", images), nullptr);

  BitmapRef first = store.cachedImage("shot.png", images);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 200);
  EXPECT_EQ(store.cachedImage("shot.png", images), first);  // the same pixels, not a new decode
  Images copy = images;                                     // copies share the image's identity
  EXPECT_EQ(store.cachedImage("shot.png", copy), first);
  EXPECT_EQ(store.cachedImage("shot.png", {}), nullptr);  // a map without the name has no such image
  Images changed = images;
  changed["shot.png"] = solidPng(30, 20, 0x0000FFFFu);  // other bytes under the same name
  BitmapRef replaced = store.cachedImage("shot.png", changed);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(replaced->width, 30);
  EXPECT_EQ(store.cachedImage("shot.png", images), first);
}

// Two packages with an image of the same name, and a file replaced on disk
// under its name: each load renders the bytes it has.
TEST_F(ImageStoreTest, FilesAreKeyedByPackageAndBytesNotByName) {
  testing::TempDir dir;
  RealFileSystem files;
  auto makePackage = [&](const std::string& name, std::uint32_t rgba, int width) {
    const fs::path location = dir / name;
    fs::create_directories(location / "Images");
    testing::writeFile(location / "project.json", writeProjectJson(Project{}));
    testing::writeFile(location / "Images" / "shot.png", solidPng(width, 10, rgba));
    return location.string();
  };
  const std::string red = makePackage("Red.panelora", 0xFF0000FFu, 10);
  const std::string blue = makePackage("Blue.panelora", 0x0000FFFFu, 10);

  BitmapRef fromRed = store.cachedImage("shot.png", loadProject(files, red).images);
  BitmapRef fromBlue = store.cachedImage("shot.png", loadProject(files, blue).images);
  ASSERT_NE(fromRed, nullptr);
  ASSERT_NE(fromBlue, nullptr);
  EXPECT_EQ(fromRed->at(0, 0), 0xFFFF0000u);
  EXPECT_EQ(fromBlue->at(0, 0), 0xFF0000FFu);
  EXPECT_EQ(store.roundedImage("shot.png", loadProject(files, red).images, 10)->at(5, 5), 0xFFFF0000u);

  // Replaced the way the design app saves: a new file renamed over the old.
  testing::writeFile(dir / "new.png", solidPng(10, 10, 0x00FF00FFu));
  fs::rename(dir / "new.png", fs::path(red) / "Images" / "shot.png");
  const ImageMap reloaded = loadProject(files, red).images;
  EXPECT_EQ(store.cachedImage("shot.png", reloaded)->at(0, 0), 0xFF00FF00u);
  EXPECT_EQ(store.roundedImage("shot.png", reloaded, 10)->at(5, 5), 0xFF00FF00u);
}

TEST(ImageStoreBudgetTest, LeastRecentlyUsedEntriesGoOnceOverBudget) {
  // Each 100 × 100 bitmap holds 40,000 bytes; the budget fits two.
  ImageStore store(90'000);
  Images images{{"a.png", solidPng(100, 100, 0xFF0000FFu)},
                {"b.png", solidPng(100, 100, 0x00FF00FFu)},
                {"c.png", solidPng(100, 100, 0x0000FFFFu)},
                {"huge.png", solidPng(200, 200, 0xFFFFFFFFu)}};
  BitmapRef a = store.cachedImage("a.png", images);
  BitmapRef b = store.cachedImage("b.png", images);
  EXPECT_EQ(store.heldBytes(), 80'000u);
  EXPECT_EQ(store.cachedImage("a.png", images), a);  // a is now the most recently used
  store.cachedImage("c.png", images);                // b goes
  EXPECT_EQ(store.entryCount(), 2u);
  EXPECT_EQ(store.heldBytes(), 80'000u);
  EXPECT_EQ(store.cachedImage("a.png", images), a);
  BitmapRef bAgain = store.cachedImage("b.png", images);  // decoded afresh; c goes
  EXPECT_NE(bAgain, b);
  EXPECT_EQ(bAgain->pixels, b->pixels);
  EXPECT_EQ(store.cachedImage("a.png", images), a);

  // Rounded versions count against the same budget.
  BitmapRef rounded = store.roundedImage("a.png", images, 10);
  EXPECT_EQ(store.entryCount(), 2u);
  EXPECT_LE(store.heldBytes(), 90'000u);
  EXPECT_EQ(store.roundedImage("a.png", images, 10), rounded);

  // A bitmap larger than the budget is handed out, not kept, and evicts nothing.
  BitmapRef huge = store.cachedImage("huge.png", images);
  ASSERT_NE(huge, nullptr);
  EXPECT_EQ(huge->width, 200);
  EXPECT_EQ(store.entryCount(), 2u);
  EXPECT_EQ(store.roundedImage("a.png", images, 10), rounded);
}

TEST(ImageStoreThreadsTest, ConcurrentCallersGetTheirImagesWhileEntriesAreEvicted) {
  ImageStore store(3 * 64 * 64 * 4);  // fewer entries than images: eviction runs all the time
  Images images;
  for (int i = 0; i < 8; ++i)
    images["i" + std::to_string(i) + ".png"] = solidPng(64, 64, 0xFF0000FFu | (std::uint32_t(i) << 8));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const int i = (round + t) % 8;
        const std::string name = "i" + std::to_string(i) + ".png";
        BitmapRef plain = store.cachedImage(name, images);
        BitmapRef rounded = store.roundedImage(name, images, 5 + (round % 3));
        if (!plain || !rounded || plain->at(32, 32) != (0xFFFF0000u | (std::uint32_t(i) << 0)) ||
            rounded->at(32, 32) != plain->at(32, 32))
          ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_LE(store.heldBytes(), 3u * 64 * 64 * 4);
}

TEST_F(ImageStoreTest, UndecodableBytesAreNotCached) {
  Images broken{{"late.png", "not yet an image"}};
  EXPECT_EQ(store.cachedImage("late.png", broken), nullptr);
  broken["late.png"] = images["other.png"];
  BitmapRef decoded = store.cachedImage("late.png", broken);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width, 10);
}

TEST_F(ImageStoreTest, RadiusRoundsToOneDecimal) {
  BitmapRef plain = store.cachedImage("shot.png", images);
  EXPECT_EQ(store.roundedImage("shot.png", images, 0.04), plain);  // rounds to 0.0
  EXPECT_EQ(store.roundedImage("shot.png", images, 0), plain);
  EXPECT_EQ(store.roundedImage("shot.png", images, -3), plain);
  EXPECT_EQ(store.roundedImage("shot.png", images, std::nan("")), plain);
  BitmapRef tiny = store.roundedImage("shot.png", images, 0.06);  // rounds to 0.1: 0.2 px corners
  ASSERT_NE(tiny, nullptr);
  EXPECT_NE(tiny, plain);
  EXPECT_LT(tiny->at(0, 0) >> 24, 255u);

  BitmapRef eight = store.roundedImage("shot.png", images, 8);
  EXPECT_EQ(store.roundedImage("shot.png", images, 8.04), eight);
  EXPECT_EQ(store.roundedImage("shot.png", images, 7.95), eight);
  EXPECT_EQ(store.roundedImage(std::nullopt, images, 8), nullptr);
  EXPECT_EQ(store.roundedImage("missing.png", images, 8), nullptr);
}

TEST_F(ImageStoreTest, OneRoundedVersionPerImage) {
  BitmapRef eight = store.roundedImage("shot.png", images, 8);
  BitmapRef otherEight = store.roundedImage("other.png", images, 8);
  BitmapRef ten = store.roundedImage("shot.png", images, 10);
  EXPECT_NE(ten, eight);
  // Storing 10 replaced 8 for shot.png only: 8 is made afresh, other.png's is kept.
  BitmapRef eightAgain = store.roundedImage("shot.png", images, 8);
  EXPECT_NE(eightAgain, eight);
  EXPECT_EQ(eightAgain->pixels, eight->pixels);
  EXPECT_EQ(store.roundedImage("other.png", images, 8), otherEight);
  EXPECT_NE(store.roundedImage("shot.png", images, 10), ten);
}

// The reduced version is the rounded one resampled, kept for the next call
// of the same size and radius; another size or radius replaces it. It is made
// a band of rows at a time, without a full-size rounded copy.
TEST_F(ImageStoreTest, OneReducedVersionPerImage) {
  BitmapRef half = store.reducedImage("shot.png", images, 8, 100, 50, work);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(store.heldBytes(), (200u * 100 + 100 * 50) * 4);  // the plain image and the reduction
  EXPECT_EQ(half->pixels, resampled(*store.roundedImage("shot.png", images, 8), 100, 50).pixels);
  EXPECT_EQ(store.reducedImage("shot.png", images, 8.04, 100, 50, work), half);
  BitmapRef third = store.reducedImage("shot.png", images, 8, 66, 33, work);
  EXPECT_EQ(third->width, 66);
  EXPECT_NE(store.reducedImage("shot.png", images, 8, 100, 50, work), half);  // made afresh
  EXPECT_NE(store.reducedImage("shot.png", images, 10, 100, 50, work)->pixels, half->pixels);
  EXPECT_EQ(store.reducedImage("missing.png", images, 8, 100, 50, work), nullptr);
  // Corners of 50 px.
  EXPECT_EQ(store.reducedImage("shot.png", images, 30, 70, 35, work)->pixels,
            resampled(*store.roundedImage("shot.png", images, 30), 70, 35).pixels);
  // A tall image is reduced in parts on the pool's threads.
  images.emplace("tall.png", ImageData(fixtures::rgbaPng(90, 1500, [](int x, int y) {
                   return std::uint32_t(x * 2 + y) << 8 | 0xFFu;
                 })));
  EXPECT_EQ(store.reducedImage("tall.png", images, 12, 30, 499, work)->pixels,
            resampled(*store.roundedImage("tall.png", images, 12), 30, 499).pixels);
  // A wide image is rounded in bands of 64 rows, its corners across several.
  images.emplace("wide.png", ImageData(fixtures::rgbaPng(4100, 200, [](int x, int y) {
                   return std::uint32_t(x + y * 3) << 8 | (0x40u + static_cast<std::uint32_t>(x ^ y) % 0xC0u);
                 })));
  EXPECT_EQ(store.reducedImage("wide.png", images, 3, 410, 20, work)->pixels,
            resampled(*store.roundedImage("wide.png", images, 3), 410, 20).pixels);
}

// A reduced version that several threads ask for at once is made once: they
// all get the same bitmap.
TEST_F(ImageStoreTest, AVariantAskedForAtOnceIsMadeOnce) {
  const std::string bytes =
      fixtures::rgbaPng(1500, 1500, [](int x, int y) { return std::uint32_t(x ^ y) << 8 | 0xFFu; });
  const ImageMap saved{{"big.png", ImageData::file("Saved/big.png", bytes.size(), [&] { return bytes; })}};
  std::vector<BitmapRef> got(4);
  std::vector<std::thread> askers;
  for (std::size_t i = 0; i < got.size(); ++i)
    askers.emplace_back([&, i] { got[i] = store.reducedImage("big.png", saved, 12, 140, 140, work); });
  for (std::thread& asker : askers) asker.join();
  ASSERT_NE(got[0], nullptr);
  for (const BitmapRef& bitmap : got) EXPECT_EQ(bitmap, got[0]);
}

TEST_F(ImageStoreTest, RoundedCornersAreTransparentAndTheRestUntouched) {
  BitmapRef rounded = store.roundedImage("shot.png", images, 10);  // 20 px corners
  ASSERT_NE(rounded, nullptr);
  ASSERT_EQ(rounded->width, 200);
  ASSERT_EQ(rounded->height, 100);
  const std::uint32_t red = 0xFFFF0000u;
  for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}, {3, 3}, {196, 96}})
    EXPECT_EQ(rounded->at(x, y), 0u) << x << "," << y;
  for (auto [x, y] : {std::pair{100, 50}, {100, 0}, {0, 50}, {199, 50}, {100, 99}, {12, 12}})
    EXPECT_EQ(rounded->at(x, y), red) << x << "," << y;
  // Along the curve the edge is smoothed: partly covered pixels, still premultiplied.
  int partial = 0;
  for (std::uint32_t p : rounded->pixels) {
    std::uint32_t a = p >> 24;
    ASSERT_LE(p >> 16 & 0xFF, a);
    EXPECT_EQ(p & 0xFFFF, 0u);
    if (a > 0 && a < 255) ++partial;
  }
  EXPECT_GT(partial, 4 * 10);
  // The source bitmap is shared with the cache and must not have been drawn on.
  EXPECT_EQ(store.cachedImage("shot.png", images)->at(0, 0), red);
}

}  // namespace
}  // namespace panelora
