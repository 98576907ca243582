#include "render/renderer.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "project/defaults.h"
#include "test_util.h"

namespace panelora {
namespace {

// The screenshot a group draws is made in the background while a package is
// saved; rekey waits for that work before it moves the entries, so what it
// made is found under the file's identity and the next drawing makes nothing
// again (the store holds the decoded screenshot and its drawn version only).
TEST(RendererTest, PreparedImagesAreMovedByRekey) {
  ImageStore store;
  std::unique_ptr<Renderer> renderer = makeRenderer(testing::testWorkPool(), store);
  const std::string bytes =
      fixtures::rgbaPng(1500, 3000, [](int x, int y) { return std::uint32_t(x ^ y) << 8 | 0xFFu; });
  ScreenGroup group = newGroup(Platform::iOS, GroupKind::screenshots);
  group.canvasWidth = 600;
  group.canvasHeight = 1300;
  ScreenDesign screen = group.screens.front();
  screen.screenshotName = "shot.png";
  const ImageMap inMemory{{"shot.png", ImageData(bytes)}};
  ASSERT_NE(renderer->cachedImage(inMemory.at("shot.png")), nullptr);

  renderer->prepareScreen(screen, group, inMemory);
  const ImageMap saved{{"shot.png", ImageData::file("Saved/shot.png", bytes.size(), [&] { return bytes; })}};
  renderer->rekey(inMemory.at("shot.png").identity(), saved.at("shot.png").identity());
  EXPECT_EQ(store.entryCount(), 2u);
  ASSERT_NE(renderer->renderScreen(screen, group, saved), nullptr);
  EXPECT_EQ(store.entryCount(), 2u);
}

// Rendering gives opaque pixels whatever the pixel memory held before (unset
// memory is filled with a pattern in sanitizer builds, which would show).
TEST(RendererTest, RenderedScreensAreOpaqueAndTheSameEachTime) {
  std::unique_ptr<Renderer> renderer = makeRenderer(testing::testWorkPool());
  ScreenGroup group = newGroup(Platform::android, GroupKind::featureGraphic);
  ScreenDesign screen = group.screens.front();
  screen.background.kind = BackgroundKind::solid;
  screen.background.color = RGBAColor{0.2, 0.4, 0.6, 0.5};
  BitmapRef first = renderer->renderScreen(screen, group, {});
  BitmapRef second = renderer->renderScreen(screen, group, {});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->pixels, second->pixels);
  for (std::uint32_t pixel : first->pixels) ASSERT_EQ(pixel >> 24, 0xFFu);
}

}  // namespace
}  // namespace panelora
