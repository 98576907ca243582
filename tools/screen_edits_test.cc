/*
 * Checks how loosely typed tool arguments turn into the caption, background and screenshot fields
 * of a ScreenDesign, which numbers are clamped, and which values are refused with a ToolError.
 * Most tests share the ScreenChanges fixture: apply() edits its screen and package, and fails()
 * makes the same call but hands back the error text. Images are real files written to a temporary
 * folder, because importing reads them through the file system and checks them with the renderer.
 * One test drives whole tools through to project.json, and the last one pins the schema texts.
 * Messages are compared as whole strings, so a change of wording has to be made here as well.
 */
#include "tools/screen_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "base/file_system.h"
#include "image_fixtures.h"
#include "project/package.h"
#include "test_util.h"
#include "tool_harness.h"

namespace panelora {
namespace {

// The ToolError message of `action`, or "" with a test failure when it did not throw.
template <typename Action>
std::string failure(Action action) {
  // Catches ToolError alone. Another kind of exception passes through to gtest, which reports it
  // for the running test.
  try {
    action();
  } catch (const ToolError& error) {
    return error.message();
  }
  // ADD_FAILURE records the failure and goes on, whereas FAIL() contains a bare return and would
  // not compile in a function that returns a string. The caller then compares "" with its expected
  // message, so a missing throw usually shows up as two failures.
  ADD_FAILURE() << "no ToolError";
  return "";
}

// Image files are read from the real file system (it keeps no state).
RealFileSystem files;
// The order of these definitions matters: images is built from work and store, and globals of one
// file are constructed from top to bottom and destroyed in reverse, so both outlive it.
WorkPool work(2);
ImageStore store;
testing::MadeRenderer images(work, store);

// The shape of a stored image name: an upper-case version 4 UUID, a dot and a lower-case
// extension. The extension is the one captured group, so match[1] is "png" for a name ending in
// ".png".
const std::regex kImageName("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}\\.([a-z]+)");

// ---- Keyword parsers.

TEST(KeywordParsers, AcceptLooseSpellings) {
  // Case, hyphens, underscores, inner spaces and surrounding spaces make no difference: "
  // semi_bold " and "Semi-Bold" both come out as semibold.
  for (const char* text : {"semibold", "Semi-Bold", "SEMIBOLD", "semi bold", " semi_bold "})
    EXPECT_EQ(parseTextWeight(text, "weight"), TextWeight::semibold) << text;
  EXPECT_EQ(parseTextWeight("Heavy", "weight"), TextWeight::heavy);
  EXPECT_EQ(parseTextWeight("black", "weight"), TextWeight::black);
  EXPECT_EQ(parseTextDesign("Mono-Spaced", "design"), TextDesign::monospaced);
  EXPECT_EQ(parseTextDesign("ROUNDED", "design"), TextDesign::rounded);
  EXPECT_EQ(parseBackgroundKind("Gradient", "background kind"), BackgroundKind::gradient);
  EXPECT_EQ(parseBackgroundKind("IMAGE", "background kind"), BackgroundKind::image);
}

// The second argument of a parser is the noun in its message: "weight" gives "Unknown weight ...".
// The refused word is quoted as the caller typed it, so "Fancy Serif" keeps its capitals and its
// space although matching ignores them.
TEST(KeywordParsers, RefuseOthersNamingTheWordsToUse) {
  EXPECT_EQ(failure([] { parseTextWeight("700", "weight"); }),
            "Unknown weight \"700\": use regular, medium, semibold, bold, heavy, black.");
  EXPECT_EQ(failure([] { parseTextDesign("Fancy Serif", "design"); }),
            "Unknown design \"Fancy Serif\": use standard, rounded, serif, monospaced.");
  EXPECT_EQ(failure([] { parseBackgroundKind("video", "background kind"); }),
            "Unknown background kind \"video\": use solid, gradient, image.");
  // Empty text is an unknown word like the others; it does not stand for a default weight.
  EXPECT_EQ(failure([] { parseTextWeight("", "weight"); }),
            "Unknown weight \"\": use regular, medium, semibold, bold, heavy, black.");
}

// ---- Caption styles.

TEST(CaptionStyle, AppliesEveryFieldClampingOnlyTheSize) {
  Caption caption;
  applyCaptionStyle(Arguments(Json{{"size", 50},
                                   {"weight", "Heavy"},
                                   {"design", "serif"},
                                   {"color", "#FF000080"},
                                   {"offset", -2.5},
                                   {"shadow", "yes"},
                                   {"shadow_color", "#00FF00"},
                                   {"shadow_blur", -1},
                                   {"shadow_offset", -0.75}}),
                    caption);
  // Starts from the same defaults as caption, so comparing whole captions also catches a field
  // that changed without being given, such as the text. Size 50 comes down to 30 and blur -1 goes
  // up to 0, while the negative offsets stay.
  Caption expected;
  expected.size = 30;
  expected.weight = TextWeight::heavy;
  expected.design = TextDesign::serif;
  // Two extra hex digits are the alpha: 0x80 is 128, so 128 / 255, about 0.5. The six-digit shadow
  // color gets alpha 1.
  expected.color = {1, 0, 0, 128 / 255.0};
  expected.offset = -2.5;
  expected.shadow = true;
  expected.shadowColor = {0, 1, 0, 1};
  expected.shadowBlur = 0;
  expected.shadowOffset = -0.75;
  EXPECT_EQ(caption, expected);

  // Offsets and blurs are kept however far they reach; only a blur below 0 is raised to it.
  struct Case {
    Json style;
    // The results expected in a new Caption. Fields missing from the style show its defaults: size
    // 7, offset 0, blur 1, shadow offset 0.4. Numbers may also come as text, so "7.5" gives 7.5.
    double size, offset, blur, shadowOffset;
  } cases[] = {
      {{{"size", 0.5}}, 1, 0, 1, 0.4},
      {{{"size", "7.5"}}, 7.5, 0, 1, 0.4},
      {{{"shadow_blur", -0.5}}, 7, 0, 0, 0.4},
      {{{"shadow_blur", 250}, {"shadow_offset", -99}}, 7, 0, 250, -99},
      {{{"offset", "-250"}, {"shadow_blur", 1e300}, {"shadow_offset", 1e300}}, 7, -250, 1e300, 1e300},
  };
  for (const Case& c : cases) {
    // A new caption for each case, since a field left over from the case before would hide the
    // defaults being checked.
    Caption plain;
    applyCaptionStyle(Arguments(c.style), plain);
    EXPECT_EQ(plain.size, c.size) << c.style.dump();
    EXPECT_EQ(plain.offset, c.offset) << c.style.dump();
    EXPECT_EQ(plain.shadowBlur, c.blur) << c.style.dump();
    EXPECT_EQ(plain.shadowOffset, c.shadowOffset) << c.style.dump();
  }
}

// Two bad fields in one call show which is read first: size and weight are both reported ahead of
// color. Number and boolean errors quote the key, while word and color errors quote the value.
TEST(CaptionStyle, FirstBadFieldStopsWithItsOwnKey) {
  struct Case {
    Json style;
    const char* message;
  } cases[] = {
      {{{"size", "big"}, {"color", "nope"}}, "\"size\" must be a number."},
      {{{"weight", "fat"}, {"color", "nope"}},
       "Unknown weight \"fat\": use regular, medium, semibold, bold, heavy, black."},
      {{{"color", "nope"}}, "\"nope\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\"."},
      {{{"shadow", "maybe"}}, "\"shadow\" must be true or false."},
      {{{"shadow_color", "#12"}}, "\"#12\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\"."},
      {{{"shadow_offset", Json::array()}}, "\"shadow_offset\" must be a number."},
  };
  for (const Case& c : cases) {
    Caption caption;
    EXPECT_EQ(failure([&] { applyCaptionStyle(Arguments(c.style), caption); }), c.message) << c.style.dump();
  }
}

// ---- Screen fields.

class ScreenChanges : public ::testing::Test {
 protected:
  // Passes no ClampNotes, so numbers clamped through this helper go unreported; tests about notes
  // call applyScreenChanges themselves.
  void apply(const Json& arguments) {
    applyScreenChanges(files, images, Arguments(arguments), screen, package, imported);
  }
  // Works on the fixture's own screen, package and imported paths, so a test can check afterwards
  // what a refused call left behind.
  std::string fails(const Json& arguments) {
    return failure([&] { apply(arguments); });
  }
  // A PNG file in the temporary folder; returns its path.
  std::string imageFile(const std::string& name, std::uint32_t rgba = 0x336699FFu) {
    // All 16 pixels get the one color, so files made with the same rgba have identical bytes and
    // another rgba gives different ones. The import tests depend on both.
    testing::writeFile(temp / name, fixtures::rgbaPng(4, 4, [rgba](int, int) { return rgba; }));
    return temp / name;
  }

  // gtest builds a new fixture for each test, so these members start afresh every time; within one
  // test they keep what earlier calls did.
  testing::TempDir temp;
  ScreenDesign screen;
  ProjectPackage package;
  // Image names by the path text they were imported from. Keep it together with package: a path
  // found here yields its name without the file being read again.
  ImportedPaths imported;
};

// An array, an object or null in place of a plain value counts as not given. The style and
// background objects are stricter: an array there is an error, as FirstBadFieldStops shows.
TEST_F(ScreenChanges, NoFieldsChangeNothing) {
  ScreenDesign before = screen;
  apply(Json::object());
  apply({{"top_text", Json::array({"a"})}, {"bottom_text", Json::object()}, {"shadow", nullptr}});
  EXPECT_EQ(screen, before);
  EXPECT_TRUE(package.images.empty());
}

TEST_F(ScreenChanges, CaptionTexts) {
  screen.topText.weight = TextWeight::black;
  // The first text holds a backslash and the letter n, as clients often type it, and is turned
  // into a line feed; the second already holds a real one and stays the same.
  apply({{"top_text", "Plan trips\\nwith friends"}, {"bottom_text", "Real\nline feed"}});
  EXPECT_EQ(screen.topText.text, "Plan trips\nwith friends");
  EXPECT_EQ(screen.bottomText.text, "Real\nline feed");
  // An empty string is a value, not a missing field: it clears the text. The number 42 is taken as
  // the text "42".
  apply({{"top_text", ""}, {"bottom_text", 42}});
  EXPECT_EQ(screen.topText.text, "");
  EXPECT_EQ(screen.topText.weight, TextWeight::black);  // the style stays
  EXPECT_EQ(screen.bottomText.text, "42");
  // A lone backslash at the end has no n to pair with and is kept. Doubling the backslash is no
  // escape: of two backslashes and an n, the second backslash still joins the n, leaving one
  // backslash and a line feed.
  apply({{"top_text", "ends with a backslash \\"}, {"bottom_text", "\\\\n"}});
  EXPECT_EQ(screen.topText.text, "ends with a backslash \\");
  EXPECT_EQ(screen.bottomText.text, "\\\n");
}

TEST_F(ScreenChanges, CaptionsLongerThanTheLimitAreRefused) {
  // Characters, not bytes: 1000 three-byte characters fit; a \n counts as one.
  std::string longest;
  // Each of these characters takes three bytes in UTF-8, so the text is 3000 bytes long and would
  // be refused if bytes were counted.
  for (int i = 0; i < 1000; ++i) longest += "\u65E5";
  apply({{"top_text", longest}, {"bottom_text", std::string(998, 'a') + "\\n"}});
  EXPECT_EQ(screen.topText.text, longest);
  EXPECT_EQ(screen.bottomText.text.size(), 999u);

  // Kept to show that a text over the limit leaves the old caption as it was instead of storing a
  // shortened one.
  const Caption top = screen.topText;
  EXPECT_EQ(fails({{"top_text", longest + "x"}}),
            "top_text has 1001 characters; a caption may have at most 1000.");
  // 10 << 20 is 10485760, and the message gives that full count even for a text this far over the
  // limit.
  EXPECT_EQ(fails({{"bottom_text", std::string(10 << 20, 'a')}}),
            "bottom_text has 10485760 characters; a caption may have at most 1000.");
  EXPECT_EQ(screen.topText, top);
}

TEST_F(ScreenChanges, NumbersAreClampedOrTakenAsGiven) {
  struct Case {
    Json arguments;
    // The values expected in a new ScreenDesign, whose defaults are scale 1, offset 0 and radius
    // 8. Scale is held to 0.3 to 1.2 and radius to 0 to 30, while the offset has no limits: 1e300
    // is stored as it is.
    double scale, offset, radius;
  } cases[] = {
      {{{"screenshot_scale", 2}}, 1.2, 0, 8},        {{{"screenshot_scale", 0.1}}, 0.3, 0, 8},
      {{{"screenshot_scale", "0.75"}}, 0.75, 0, 8},  {{{"corner_radius", -5}}, 1, 0, 0},
      {{{"corner_radius", 45}}, 1, 0, 30},           {{{"corner_radius", 12.5}}, 1, 0, 12.5},
      {{{"screenshot_offset", -140}}, 1, -140, 8},   {{{"screenshot_offset", 60}}, 1, 60, 8},
      {{{"screenshot_offset", 1e300}}, 1, 1e300, 8},
  };
  for (const Case& c : cases) {
    ScreenDesign fresh;
    applyScreenChanges(files, images, Arguments(c.arguments), fresh, package, imported);
    EXPECT_EQ(fresh.screenshotScale, c.scale) << c.arguments.dump();
    EXPECT_EQ(fresh.screenshotOffset, c.offset) << c.arguments.dump();
    EXPECT_EQ(fresh.cornerRadius, c.radius) << c.arguments.dump();
  }
  // Booleans also come as words or numbers. Setting "no" first and 1 second makes the second check
  // prove a change, whatever the default is.
  apply({{"shadow", "no"}});
  EXPECT_FALSE(screen.shadow);
  apply({{"shadow", 1}});
  EXPECT_TRUE(screen.shadow);
}

// Every number stored other than given is named, with the value kept and why;
// values inside their range, and offsets and blurs kept as given, are not.
TEST_F(ScreenChanges, ClampedNumbersAreNoted) {
  struct Case {
    Json arguments;
    // One line per note, with no line feed after the last. Fields inside a style are named with
    // their outer key, as in top_text_style.size, because both captions have a size.
    std::string notes;
  } cases[] = {
      {{{"screenshot_scale", 2}}, "screenshot_scale 2 was kept at 1.2 (its range is 0.3\u20131.2)."},
      {{{"screenshot_scale", "0.1"}}, "screenshot_scale 0.1 was kept at 0.3 (its range is 0.3\u20131.2)."},
      {{{"corner_radius", 45}}, "corner_radius 45 was kept at 30 (its range is 0\u201330)."},
      {{{"corner_radius", -2.5}}, "corner_radius -2.5 was kept at 0 (its range is 0\u201330)."},
      {{{"top_text_style", {{"size", 40}}}},
       "top_text_style.size 40 was kept at 30 (its range is 1\u201330)."},
      {{{"bottom_text_style", {{"size", 0.5}, {"shadow_blur", -1}}}},
       "bottom_text_style.size 0.5 was kept at 1 (its range is 1\u201330).\n"
       "bottom_text_style.shadow_blur -1 was kept at 0 (it can't be below 0)."},
      // Several at once, in the order of the fields.
      {{{"corner_radius", 31}, {"top_text_style", {{"shadow_blur", -0.25}}}, {"screenshot_scale", 1.25}},
       "top_text_style.shadow_blur -0.25 was kept at 0 (it can't be below 0).\n"
       "screenshot_scale 1.25 was kept at 1.2 (its range is 0.3\u20131.2).\n"
       "corner_radius 31 was kept at 30 (its range is 0\u201330)."},
      // Inside the range, at its ends, or kept as given: nothing to say.
      {{{"screenshot_scale", 1.2},
        {"corner_radius", 0},
        {"screenshot_offset", -140},
        {"top_text_style", {{"size", 7.5}, {"shadow_blur", 250}, {"offset", -250}, {"shadow_offset", 99}}}},
       ""},
  };
  // The order of notes follows the order in which fields are applied, not the one in the call:
  // corner_radius 31 is given first above, yet its note comes last.
  for (const Case& c : cases) {
    ScreenDesign fresh;
    ClampNotes notes;
    applyScreenChanges(files, images, Arguments(c.arguments), fresh, package, imported, &notes);
    EXPECT_EQ(notes.text(), c.notes) << c.arguments.dump();
    EXPECT_EQ(notes.empty(), c.notes.empty()) << c.arguments.dump();
  }
}

// The same values applied to many screens give one note per key, as the
// first screen gave them.
TEST_F(ScreenChanges, NotesAreKeptOncePerKey) {
  // Lives outside the loop on purpose, so that three screens report into the same notes, as when
  // update_screen changes a whole group.
  ClampNotes notes;
  for (int i = 0; i < 3; ++i) {
    ScreenDesign fresh;
    applyScreenChanges(files, images,
                       Arguments({{"screenshot_scale", 9}, {"top_text_style", {{"size", 99}}}}), fresh,
                       package, imported, &notes);
    // Size 50 is clamped too, but its key already has the note for 99 from the call just above, so
    // this one is dropped. Later rounds add nothing either, which leaves two lines in all.
    applyCaptionChanges(Arguments(Json{{"top_text_style", {{"size", 50}}}}), fresh, &notes);
  }
  EXPECT_EQ(notes.text(),
            "top_text_style.size 99 was kept at 30 (its range is 1\u201330).\n"
            "screenshot_scale 9 was kept at 1.2 (its range is 0.3\u20131.2).");
}

TEST_F(ScreenChanges, StylesGoToTheirOwnCaption) {
  // Each style touches only its own caption and the fields it gives. The top design and the bottom
  // size are checked below for having kept their defaults.
  apply({{"top_text_style", {{"size", 9}, {"weight", "semi bold"}}},
         {"bottom_text_style", {{"design", "rounded"}}}});
  EXPECT_EQ(screen.topText.size, 9);
  EXPECT_EQ(screen.topText.weight, TextWeight::semibold);
  EXPECT_EQ(screen.topText.design, TextDesign::standard);
  EXPECT_EQ(screen.bottomText.design, TextDesign::rounded);
  EXPECT_EQ(screen.bottomText.size, defaultBottomCaption().size);
}

TEST_F(ScreenChanges, Background) {
  // Covers the loose color forms too: "#FFF" is short for white, and "000000" works without the
  // hash sign.
  apply({{"background",
          {{"kind", "Solid"},
           {"color", "#112233"},
           {"gradient_start", "#FFF"},
           {"gradient_end", "000000"},
           {"gradient_angle", 450}}}});
  EXPECT_EQ(screen.background.kind, BackgroundKind::solid);
  // Compared exactly: each channel is its byte divided by 255, so 0x11 becomes 17 / 255, and alpha
  // is 1 when not given.
  EXPECT_EQ(screen.background.color, (RGBAColor{0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 1}));
  EXPECT_EQ(screen.background.gradientStart, (RGBAColor{1, 1, 1, 1}));
  EXPECT_EQ(screen.background.gradientEnd, (RGBAColor{0, 0, 0, 1}));
  EXPECT_EQ(screen.background.gradientAngle, 450);  // not wrapped into 0-360

  // An image path alone switches to an image background ...
  std::string path = imageFile("sky.png");
  apply({{"background", {{"image_path", path}}}});
  EXPECT_EQ(screen.background.kind, BackgroundKind::image);
  // Must be an ASSERT: reading the name on the next line is undefined when the optional is empty.
  ASSERT_TRUE(screen.background.imageName);
  EXPECT_EQ(package.images.at(*screen.background.imageName), testing::readFile(path));

  // ... but an explicit kind wins, and an empty path changes nothing.
  ScreenDesign other;
  // The image is imported and its name stored even though the kind stays gradient, so the kind can
  // be switched later without giving the path again.
  applyScreenChanges(
      files, images,
      Arguments(
          Json{{"background", {{"image_path", imageFile("sea.png", 0x0000FFFFu)}, {"kind", "gradient"}}}}),
      other, package, imported);
  EXPECT_EQ(other.background.kind, BackgroundKind::gradient);
  EXPECT_TRUE(other.background.imageName);
  ScreenDesign before = other;
  // An empty image_path is ignored, unlike an empty screenshot_path, which takes the screenshot
  // away.
  applyScreenChanges(files, images, Arguments(Json{{"background", {{"image_path", ""}}}}), other, package,
                     imported);
  EXPECT_EQ(other, before);
}

TEST_F(ScreenChanges, Screenshot) {
  std::string path = imageFile("Shot.PNG");
  apply({{"screenshot_path", path}});
  ASSERT_TRUE(screen.screenshotName);
  // Holds iterators into the string it was matched against, so match[1] has to be read before the
  // screenshot name is cleared further down.
  std::smatch match;
  ASSERT_TRUE(std::regex_match(*screen.screenshotName, match, kImageName)) << *screen.screenshotName;
  EXPECT_EQ(match[1], "png");
  EXPECT_EQ(package.images.size(), 1u);
  // Clearing drops the reference alone. The image bytes stay in the package, which is why its size
  // is still 1.
  apply({{"screenshot_path", ""}});
  EXPECT_FALSE(screen.screenshotName);
  EXPECT_EQ(package.images.size(), 1u);  // the unused image is dropped when the package is saved
}

// Errors inside a style or background name the inner key alone, "size" rather than
// "top_text_style.size", unlike the clamp notes. Where two fields are bad, kind is reported before
// color and screenshot_scale before corner_radius.
TEST_F(ScreenChanges, FirstBadFieldStops) {
  struct Case {
    Json arguments;
    std::string message;
  } cases[] = {
      {{{"top_text_style", "bold"}}, "\"top_text_style\" must be an object."},
      {{{"bottom_text_style", Json::array()}}, "\"bottom_text_style\" must be an object."},
      {{{"background", "#FFFFFF"}}, "\"background\" must be an object."},
      {{{"top_text_style", {{"size", "huge"}}}}, "\"size\" must be a number."},
      {{{"background", {{"gradient_angle", "steep"}}}}, "\"gradient_angle\" must be a number."},
      {{{"background", {{"kind", "video"}, {"color", "bad"}}}},
       "Unknown background kind \"video\": use solid, gradient, image."},
      {{{"background", {{"gradient_end", "#GG0000"}}}},
       "\"#GG0000\" isn't a color: use hex like \"#1E3A8A\" or \"#00000080\"."},
      {{{"screenshot_scale", "large"}, {"corner_radius", "x"}}, "\"screenshot_scale\" must be a number."},
      {{{"shadow", "sometimes"}}, "\"shadow\" must be true or false."},
      {{{"top_text", "kept"}, {"top_text_style", {{"weight", "700"}}}},
       "Unknown weight \"700\": use regular, medium, semibold, bold, heavy, black."},
  };
  for (const Case& c : cases) EXPECT_EQ(fails(c.arguments), c.message) << c.arguments.dump();
}

// ---- Importing image files.

TEST_F(ScreenChanges, ImportNamesAfterTheFileExtension) {
  // The same JPEG bytes go in under three names, which shows that the extension is taken from the
  // path and not from the format. It is lower-cased, and ".hidden" counts as having none, since a
  // leading dot starts the name.
  std::string jpeg = fixtures::rgbJpeg(8, 8, [](int, int) { return 0x808080u; });
  struct Case {
    const char* fileName;
    std::string bytes;
    const char* extension;
  } cases[] = {
      {"shot.JPG", jpeg, "jpg"},
      {"capture", jpeg, "png"},  // no extension: png whatever the format
      {"photo.txt", jpeg, "txt"},
      {".hidden", fixtures::rgbaPng(2, 2, [](int, int) { return 0xFFu; }), "png"},
  };
  for (const Case& c : cases) {
    // Each case needs its own package: identical bytes map to the image already stored, so
    // "capture" would otherwise get the name made for "shot.JPG", ending in jpg.
    ProjectPackage fresh;
    ImportedPaths paths;
    testing::writeFile(temp / c.fileName, c.bytes);
    std::string name = importImage(files, images, temp / c.fileName, fresh, paths);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(name, match, kImageName)) << name;
    EXPECT_EQ(match[1], c.extension) << c.fileName;
    EXPECT_EQ(fresh.images.at(name), c.bytes) << c.fileName;  // stored unchanged
    EXPECT_EQ(paths.at(temp / c.fileName), name);
  }
}

TEST_F(ScreenChanges, ImportReusesWhatItAlreadyHas) {
  std::string path = imageFile("a.png");
  std::string first = importImage(files, images, path, package, imported);
  // The same path text again is not read again (the file is gone by now).
  std::filesystem::remove(path);
  EXPECT_EQ(importImage(files, images, path, package, imported), first);
  // Another file with identical bytes maps to the stored image.
  std::string copy = imageFile("copy.png");
  // With no paths remembered, the copy really has to be read, so the name it gets back can only
  // come from comparing its bytes with the stored image.
  ImportedPaths fresh;
  EXPECT_EQ(importImage(files, images, copy, package, fresh), first);
  EXPECT_EQ(package.images.size(), 1u);
  // Different bytes make a second image.
  EXPECT_NE(importImage(files, images, imageFile("b.png", 0xFF0000FFu), package, fresh), first);
  EXPECT_EQ(package.images.size(), 2u);
}

TEST_F(ScreenChanges, ImportRefusesWhatItCannotUse) {
  // The ending .png does not help here: the content decides whether a file is an image.
  testing::writeFile(temp / "notes.png", "just some text");
  // Headers claiming sizes beyond the limits; no image data is needed to refuse them.
  auto pngHeader = [](std::uint32_t width, std::uint32_t height, bool interlaced) {
    std::string header;
    // PNG stores numbers with the highest byte first: 70000 is 0x00011170 and becomes the bytes 00
    // 01 11 70.
    for (std::uint32_t value : {width, height})
      for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<char>(value >> shift & 0xFF));
    // With the two sizes this makes the 13 bytes that an IHDR chunk holds; the last one is the
    // interlace flag.
    header += std::string{8, 6, 0, 0, static_cast<char>(interlaced)};  // 8-bit RGBA
    return "\x89PNG\r\n\x1a\n" + testing::pngChunk("IHDR", header) + testing::pngChunk("IDAT", "x") +
           testing::pngChunk("IEND", "");
  };
  // 70000 by 10 is only 700000 pixels in all, so the limit on a side is what refuses it.
  testing::writeFile(temp / "huge.png", pngHeader(70000, 10, false));
  // Both sides and the total of 100 million pixels are within the limits. What refuses it is
  // memory: at four bytes a pixel it takes 400 million bytes, more than 256 MB.
  testing::writeFile(temp / "interlaced.png", pngHeader(10000, 10000, true));
  // A folder exists at its path but has no bytes to read, so it gets the same message as a missing
  // file.
  std::filesystem::create_directory(temp / "folder.png");
  // A relative path is reported in full from the working directory, which differs between test
  // runs and so cannot be written into the expected text.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {temp / "missing.png", "Could not read " + (temp / "missing.png") + "."},
      {"no-such-file-here.png", "Could not read " + cwd + "/no-such-file-here.png."},
      {temp / "folder.png", "Could not read " + (temp / "folder.png") + "."},
      {temp / "notes.png", "notes.png is not a PNG or JPEG image."},
      {temp / "huge.png",
       "huge.png is 70000\u00d710 pixels; images may have at most 65535 pixels a side and 268435456 pixels "
       "in "
       "all."},
      {temp / "interlaced.png",
       "interlaced.png is a 10000\u00d710000 interlaced PNG, which needs more than 256 MB of memory to read. "
       "Save it without interlacing, or make it smaller."},
  };
  // The same path goes in three ways, directly, as a screenshot and as a background, and must give
  // the same message each time.
  for (const Case& c : cases) {
    EXPECT_EQ(failure([&] { importImage(files, images, c.path, package, imported); }), c.message);
    EXPECT_EQ(fails({{"screenshot_path", c.path}}), c.message);
    EXPECT_EQ(fails({{"background", {{"image_path", c.path}}}}), c.message);
  }
  // A refused file leaves neither image bytes nor a remembered path. A remembered one would be
  // taken as already imported on the next try.
  EXPECT_TRUE(package.images.empty());
  EXPECT_TRUE(imported.empty());
}

// Through the tools to project.json and back: offsets and blurs far beyond
// what used to be their ranges are written as given, for the companion app
// to read them so.
TEST(ScreenEditTools, StoreOffsetsAndBlursAsGiven) {
  testing::TempDir temp;
  testing::ToolWorld world;
  const std::string location = temp / "Far.panelora";
  auto run = [&](const std::string& tool, Json arguments) {
    // arguments is taken by value, so adding the project here does not touch the caller's object.
    arguments["project"] = location;
    ToolResult result = testing::runTool(testing::toolNamed(tool), arguments, world);
    EXPECT_FALSE(result.isError) << testing::resultText(result);
  };
  run("create_project", Json::object());
  // Read from the saved project rather than from the tool's reply, so the test does not depend on
  // the reply's wording. It needs create_project to make at least one group, or at(0) throws.
  const std::string group = loadProject(world.files, location).project.groups.at(0).id.text();
  run("add_screen", {{"group", group},
                     {"top_text_style", {{"shadow_blur", 50}, {"shadow_offset", 99}, {"offset", -250}}},
                     {"screenshot_offset", -150}});
  // A copy, not a reference: the loaded project is a temporary that is gone at the end of this
  // statement. The new screen is the last one because add_screen got no position.
  const ScreenDesign added = loadProject(world.files, location).project.groups.at(0).screens.back();
  EXPECT_EQ(added.topText.shadowBlur, 50);
  EXPECT_EQ(added.topText.shadowOffset, 99);
  EXPECT_EQ(added.topText.offset, -250);
  EXPECT_EQ(added.screenshotOffset, -150);

  run("update_screen", {{"screen", added.id.text()},
                        {"bottom_text_style", {{"shadow_blur", "700"}, {"offset", 1e6}}},
                        {"screenshot_offset", 1e300}});
  // Parsed straight from the file instead of through loadProject, so the checks see the numbers as
  // written. The blur given as the text "700" must be the number 700 there.
  const Json written = Json::parse(testing::readFile(location + "/project.json"));
  const Json& screen = written["groups"][0]["screens"].back();
  EXPECT_EQ(screen["bottomText"]["shadowBlur"], 700);
  EXPECT_EQ(screen["bottomText"]["offset"], 1e6);
  EXPECT_EQ(screen["screenshotOffset"], 1e300);
  // Set by add_screen and not mentioned in the update, so it also shows that update_screen keeps
  // what it is not given.
  EXPECT_EQ(screen["topText"]["offset"], -250);
}

// ---- Schema pieces: the texts and word lists clients see.

TEST(ScreenSchema, PropertiesAndWordLists) {
  Json fields = screenFieldProperties();
  std::vector<std::string> keys;
  for (auto& [key, value] : fields.items()) keys.push_back(key);
  // The expected names are in alphabetical order. A new screen field has to be added here at its
  // place in that order.
  EXPECT_EQ(keys, (std::vector<std::string>{"background", "bottom_text", "bottom_text_style", "corner_radius",
                                            "screenshot_offset", "screenshot_path", "screenshot_scale",
                                            "shadow", "top_text", "top_text_style"}));
  EXPECT_EQ(fields["top_text"]["description"],
            "Top caption (the headline), at most 1000 characters. Use \\n for a line break; empty string "
            "removes it.");
  EXPECT_EQ(fields["screenshot_scale"]["description"],
            "How much of the space between the captions the screenshot fills, 0.3\u20131.2 (default 1).");
  EXPECT_EQ(fields["shadow"]["type"], "boolean");
  // Both sides are converted to Json, so the schema built into the screen fields is compared with
  // the stand-alone piece in the same type.
  EXPECT_EQ(fields["top_text_style"], Json(captionStyleProperty()));
  EXPECT_EQ(fields["background"], Json(backgroundProperty()));

  Json caption = captionStyleProperty();
  EXPECT_EQ(caption["type"], "object");
  EXPECT_EQ(caption["description"], "Caption style; only the fields given change.");
  // The nine fields that CaptionStyle.AppliesEveryField sets; a new style field changes this count
  // and belongs in that test as well.
  EXPECT_EQ(caption["properties"].size(), 9u);
  EXPECT_EQ(caption["properties"]["size"]["description"],
            "Font size, % of the canvas's shorter side. Headlines usually 6\u20139, subtitles 3.5\u20135.");
  // Arrays compare element by element, so the order of the words counts too. It is the order used
  // in the parser's "use regular, medium, ..." message.
  EXPECT_EQ(caption["properties"]["weight"]["enum"],
            Json::parse(R"(["regular", "medium", "semibold", "bold", "heavy", "black"])"));
  EXPECT_EQ(caption["properties"]["design"]["enum"],
            Json::parse(R"(["standard", "rounded", "serif", "monospaced"])"));
  EXPECT_EQ(caption["properties"]["shadow_color"]["description"],
            "Hex color, e.g. \"#FFFFFF\", or \"#00000080\" with alpha.");
  // The numbers kept as given name no range.
  EXPECT_EQ(caption["properties"]["offset"]["description"],
            "Moves the text down (negative: up), % of canvas height.");
  EXPECT_EQ(caption["properties"]["shadow_blur"]["description"],
            "Shadow blur, % of the shorter side (default 1).");
  EXPECT_EQ(caption["properties"]["shadow_offset"]["description"],
            "Moves the shadow down, % of the shorter side (default 0.4).");
  EXPECT_EQ(fields["screenshot_offset"]["description"],
            "Moves the screenshot down (negative: up), % of canvas height.");

  Json background = backgroundProperty();
  EXPECT_EQ(background["description"], "Background; only the fields given change.");
  // kind, color, the two gradient colors, gradient_angle and image_path, the fields used in the
  // Background test.
  EXPECT_EQ(background["properties"].size(), 6u);
  EXPECT_EQ(background["properties"]["kind"]["enum"], Json::parse(R"(["solid", "gradient", "image"])"));
  // The field's own sentence comes first, followed by the same hint on hex colors that
  // shadow_color has.
  EXPECT_EQ(background["properties"]["gradient_end"]["description"],
            "Gradient end color. Hex color, e.g. \"#FFFFFF\", or \"#00000080\" with alpha.");
}

}  // namespace
}  // namespace panelora
