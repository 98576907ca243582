/*
 * Turns the JSON values of a tool call into changes of a ScreenDesign, and describes those same
 * values as a schema. applyScreenChanges reads the screenshot, the captions, the background and
 * then the numbers, writing each value straight into the screen; a bad value throws ToolError and
 * leaves the earlier ones in place. Image paths go through importImage, which shares one
 * ImportedPaths map across a call and adds a file to the package only after it has decoded.
 * Numbers that had to be changed are collected in an optional ClampNotes, where nested styles
 * appear under a prefixed key. The schema functions also drive givesScreenField, so their keys
 * must match the ones read here.
 */
#include "tools/screen_edits.h"

#include <algorithm>
#include <span>

#include "base/paths.h"
#include "base/text.h"
#include "project/hex_color.h"
#include "project/limits.h"
#include "project/package.h"
#include "render/renderer.h"

namespace panelora {
namespace {

// Stands alone as the description of the caption colors and follows a text of its own in the
// background's.
constexpr std::string_view kHexColorHelp = "Hex color, e.g. \"#FFFFFF\", or \"#00000080\" with alpha.";

// Looks `value` up in a table of enum values, with both sides normalized, so that "Semi-Bold"
// finds semibold. The error lists the words of the same table, so a value added to the table is
// accepted and named without a change here.
template <typename Enum, std::size_t N>
Enum parseKeyword(const std::array<Enum, N>& values, std::string_view value, std::string_view word) {
  const std::string wanted = normalizedKeyword(value);
  for (Enum candidate : values) {
    if (normalizedKeyword(enumText(candidate)) == wanted) return candidate;
  }
  std::string list;
  for (Enum candidate : values) {
    if (!list.empty()) list += ", ";
    list += enumText(candidate);
  }
  // Quotes the value as it was given, not its normalized form, so that users recognize what they
  // typed.
  throw ToolError("Unknown " + std::string(word) + " \"" + std::string(value) + "\": use " + list + ".");
}

}  // namespace

// Reads left to right and knows no escape for the backslash itself: backslash, backslash, n gives
// a backslash and a line break, because the first backslash is not followed by an n. The result is
// never longer than the input, so one reservation is enough.
std::string withLineBreaks(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes before the look at the next character, so a backslash at the very end
    // is copied as it is.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      // Steps over the n, which belongs to the break just written.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// A caption argument with its line breaks, refused when longer than
// kMaxCaptionCharacters: store captions are a line or two, and laying out
// megabytes of text would take the renderer seconds.
std::string captionText(const std::string& text, std::string_view key) {
  // Converted before counting, so that a break typed as two characters counts as one: 998 letters
  // and a typed break make 999.
  std::string caption = withLineBreaks(text);
  std::size_t characters = utf8CharacterCount(caption);
  // Exactly the limit still passes. The count is in characters, so 1000 characters of three bytes
  // each fit, though they take 3000 bytes.
  if (characters > kMaxCaptionCharacters)
    throw ToolError(std::string(key) + " has " + std::to_string(characters) +
                    " characters; a caption may have at most " + std::to_string(kMaxCaptionCharacters) + ".");
  return caption;
}

// Writes into `target` field by field, so a bad later field leaves the earlier ones changed.
void applyBackground(FileSystem& files, RendererSource& drawing, const Arguments& background,
                     Background& target, ProjectPackage& package, ImportedPaths& importedPaths) {
  if (auto kind = background.string("kind")) target.kind = parseBackgroundKind(*kind, "background kind");
  if (auto color = background.string("color")) target.color = parseHexColor(*color);
  if (auto start = background.string("gradient_start")) target.gradientStart = parseHexColor(*start);
  if (auto end = background.string("gradient_end")) target.gradientEnd = parseHexColor(*end);
  // Stored without a range or wrapping: 450 stays 450.
  if (auto angle = background.number("gradient_angle")) target.gradientAngle = *angle;
  // An empty path is ignored here, whereas an empty screenshot_path removes the screenshot.
  if (auto path = background.string("image_path"); path && !path->empty()) {
    target.imageName = importImage(files, drawing, *path, package, importedPaths);
    // An image path alone implies an image background, but a kind given in the same call wins:
    // with "gradient" the image name is stored and the gradient stays.
    if (!background.has("kind")) target.kind = BackgroundKind::image;
  }
}

// `given` held to `range`, noted under `key` when that changed it.
double clampedNoting(const ValueRange& range, double given, std::string_view key, ClampNotes* notes) {
  const double kept = range.clamp(given);
  // Passed on even when nothing changed, since clamped() itself drops equal values.
  if (notes) notes->clamped(key, given, kept, range);
  return kept;
}

}  // namespace

// An exact comparison will do, because a value inside the range is kept as it is: 1.2 for a range
// ending at 1.2 gives no note.
void ClampNotes::clamped(std::string_view key, double given, double kept, const ValueRange& range) {
  if (given == kept) return;
  // The line must begin with the bare key, because addNested cuts off that many characters to put
  // a longer key in front.
  add(key, std::string(key) + " " + numberText(given) + " was kept at " + numberText(kept) +
               " (its range is " + numberText(range.min) + "\u2013" + numberText(range.max) + ").");
}

void ClampNotes::floored(std::string_view key, double given, double kept) {
  if (given == kept) return;
  add(key, std::string(key) + " " + numberText(given) + " was kept at " + numberText(kept) +
               " (it can't be below " + numberText(kept) + ").");
}

// Swaps the key at the start of each line for the prefixed one: "size 40 was kept at 30 ..." loses
// its first 4 characters and becomes "top_text_style.size 40 was kept at 30 ...". The full key
// also keeps the sizes of the two captions apart when add() looks for duplicates.
void ClampNotes::addNested(std::string_view prefix, const ClampNotes& inner) {
  for (const auto& [key, line] : inner.notes_) {
    std::string nested = std::string(prefix) + "." + key;
    add(nested, nested + line.substr(key.size()));
  }
}

std::string ClampNotes::text() const {
  std::string text;
  for (const auto& [key, line] : notes_) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

// Puts the break before each note, so the result text should not end in one; without notes it
// stays as it was.
void ClampNotes::appendTo(std::string& result) const {
  for (const auto& note : notes_) {
    result += '\n';
    result += note.second;
  }
}

// The first note for a key stays, even if a later one has other numbers. A plain search through
// the vector keeps the order in which keys were met, which a sorted map would lose.
void ClampNotes::add(std::string_view key, std::string line) {
  for (const auto& note : notes_)
    if (note.first == key) return;
  notes_.emplace_back(key, std::move(line));
}

// This reader and the two below differ in their table; `word` goes no further than the error
// message.
TextWeight parseTextWeight(std::string_view value, std::string_view word) {
  return parseKeyword(kAllTextWeights, value, word);
}

TextDesign parseTextDesign(std::string_view value, std::string_view word) {
  return parseKeyword(kAllTextDesigns, value, word);
}

BackgroundKind parseBackgroundKind(std::string_view value, std::string_view word) {
  return parseKeyword(kAllBackgroundKinds, value, word);
}

// The keys must be those applyCaptionStyle reads. A key missing here would still be applied, but
// givesScreenField would not count it as a change.
OrderedJson captionStyleProperty() {
  return objectProperty(
      "Caption style; only the fields given change.",
      OrderedJson{
          {"size", numberProperty("Font size, % of the canvas's shorter side. Headlines usually 6\u20139, "
                                  "subtitles 3.5\u20135.")},
          {"weight", stringProperty("Font weight.", enumTexts(kAllTextWeights))},
          {"design", stringProperty("Font design.", enumTexts(kAllTextDesigns))},
          {"color", stringProperty(kHexColorHelp)},
          {"offset", numberProperty("Moves the text down (negative: up), % of canvas height.")},
          {"shadow", booleanProperty("Draw a shadow behind the text.")},
          {"shadow_color", stringProperty(kHexColorHelp)},
          {"shadow_blur", numberProperty("Shadow blur, % of the shorter side (default 1).")},
          {"shadow_offset", numberProperty("Moves the shadow down, % of the shorter side (default 0.4).")},
      });
}

OrderedJson backgroundProperty() {
  // A std::string, because the concatenations below need one as an operand.
  const std::string hex(kHexColorHelp);
  return objectProperty(
      "Background; only the fields given change.",
      OrderedJson{
          {"kind", stringProperty("Background type.", enumTexts(kAllBackgroundKinds))},
          {"color", stringProperty("Solid color. " + hex)},
          {"gradient_start", stringProperty("Gradient start color. " + hex)},
          {"gradient_end", stringProperty("Gradient end color. " + hex)},
          {"gradient_angle",
           numberProperty("Gradient direction in degrees, CSS-style: 180 top to bottom, 90 left to right.")},
          {"image_path", stringProperty("Background image file; sets kind to image.")},
      });
}

// The limits and ranges are written out in these texts, so a change to kMaxCaptionCharacters or to
// a range must be made here as well.
OrderedJson screenFieldProperties() {
  return OrderedJson{
      {"screenshot_path",
       stringProperty("PNG or JPEG of the app's screen, e.g. a path from capture_device.")},
      {"top_text",
       stringProperty("Top caption (the headline), at most 1000 characters. Use \\n for a line break; empty "
                      "string removes it.")},
      {"bottom_text", stringProperty("Bottom caption, at most 1000 characters. Empty string removes it.")},
      {"top_text_style", captionStyleProperty()},
      {"bottom_text_style", captionStyleProperty()},
      {"background", backgroundProperty()},
      {"screenshot_scale",
       numberProperty(
           "How much of the space between the captions the screenshot fills, 0.3\u20131.2 (default 1).")},
      {"screenshot_offset", numberProperty("Moves the screenshot down (negative: up), % of canvas height.")},
      {"corner_radius",
       numberProperty("Screenshot corner radius, % of its width, 0\u201330 (default 8; Mac 1.5).")},
      {"shadow", booleanProperty("Shadow under the screenshot.")},
  };
}

// Reads the fields in a fixed order, which decides the error reported when several are bad. Notes
// go under bare keys such as "size"; the caller adds the name of the caption.
void applyCaptionStyle(const Arguments& style, Caption& caption, ClampNotes* notes) {
  if (auto size = style.number("size")) caption.size = clampedNoting(kCaptionSizeRange, *size, "size", notes);
  if (auto weight = style.string("weight")) caption.weight = parseTextWeight(*weight, "weight");
  if (auto design = style.string("design")) caption.design = parseTextDesign(*design, "design");
  if (auto color = style.string("color")) caption.color = parseHexColor(*color);
  // Finite values are stored however far they reach, so there is nothing to note.
  if (auto offset = style.number("offset")) caption.offset = kCaptionOffsetRange.finiteOrClamped(*offset);
  if (auto shadow = style.boolean("shadow")) caption.shadow = *shadow;
  if (auto color = style.string("shadow_color")) caption.shadowColor = parseHexColor(*color);
  if (auto blur = style.number("shadow_blur")) {
    // Raises a negative blur to 0 and leaves large ones alone: -0.5 becomes 0, 250 stays 250.
    caption.shadowBlur = std::max(0.0, kShadowBlurRange.finiteOrClamped(*blur));
    if (notes) notes->floored("shadow_blur", *blur, caption.shadowBlur);
  }
  if (auto offset = style.number("shadow_offset"))
    caption.shadowOffset = kShadowOffsetRange.finiteOrClamped(*offset);
}

void applyCaptionChanges(const Arguments& arguments, ScreenDesign& screen, ClampNotes* notes) {
  // Replaces the text alone, so an emptied caption keeps its style for the next text.
  if (auto text = arguments.string("top_text")) screen.topText.text = captionText(*text, "top_text");
  if (auto text = arguments.string("bottom_text")) screen.bottomText.text = captionText(*text, "bottom_text");
  for (auto [key, caption] :
       {std::pair{"top_text_style", &screen.topText}, std::pair{"bottom_text_style", &screen.bottomText}}) {
    if (auto style = arguments.object(key)) {
      // Fresh for each caption: both styles note under "size", and in a shared object the second
      // would be dropped as a duplicate before it got its prefix.
      ClampNotes styleNotes;
      applyCaptionStyle(Arguments(*style), *caption, notes ? &styleNotes : nullptr);
      if (notes) notes->addNested(key, styleNotes);
    }
  }
}

// Runs through the fields in code order, whatever their order in the call; both the first error
// and the order of the notes follow from it.
void applyScreenChanges(FileSystem& files, RendererSource& drawing, const Arguments& arguments,
                        ScreenDesign& screen, ProjectPackage& package, ImportedPaths& importedPaths,
                        ClampNotes* notes) {
  if (auto path = arguments.string("screenshot_path")) {
    // Clears the screen's reference and leaves the image itself in the package.
    if (path->empty())
      screen.screenshotName.reset();
    else
      screen.screenshotName = importImage(files, drawing, *path, package, importedPaths);
  }
  applyCaptionChanges(arguments, screen, notes);
  if (auto background = arguments.object("background"))
    applyBackground(files, drawing, Arguments(*background), screen.background, package, importedPaths);
  if (auto scale = arguments.number("screenshot_scale"))
    screen.screenshotScale = clampedNoting(kScreenshotScaleRange, *scale, "screenshot_scale", notes);
  if (auto offset = arguments.number("screenshot_offset"))
    screen.screenshotOffset = kScreenshotOffsetRange.finiteOrClamped(*offset);
  if (auto radius = arguments.number("corner_radius"))
    screen.cornerRadius = clampedNoting(kCornerRadiusRange, *radius, "corner_radius", notes);
  if (auto shadow = arguments.boolean("shadow")) screen.shadow = *shadow;
}

// Captions are copied whole, so a new style field in Caption follows by itself. A new field of
// ScreenDesign must be added to the list below.
void applyStyleOf(const ScreenDesign& source, ScreenDesign& target) {
  target.background = source.background;
  for (auto [from, to] :
       {std::pair{&source.topText, &target.topText}, std::pair{&source.bottomText, &target.bottomText}}) {
    // The text is set aside because the assignment below overwrites the whole caption, and is then
    // put back.
    std::string text = std::move(to->text);
    *to = *from;
    to->text = std::move(text);
  }
  target.screenshotScale = source.screenshotScale;
  target.screenshotOffset = source.screenshotOffset;
  target.cornerRadius = source.cornerRadius;
  target.shadow = source.shadow;
}

namespace {

// True when `values` gives one of `properties` with a non-null value; an
// object property with properties of its own counts only when its value
// gives one of those.
bool givesAnyOf(const OrderedJson& properties, const Json& values) {
  if (!values.is_object()) return false;
  // Walks the schema, not the call's values, so a key the schema does not name counts for nothing.
  for (const auto& [key, property] : properties.items()) {
    auto value = values.find(key);
    // Null counts as absent: {"top_text_style": {"size": null}} gives no field at either level.
    if (value == values.end() || value->is_null()) continue;
    // For a plain field presence is enough, even an empty string, since an empty top_text is a
    // change that removes the caption.
    if (!property.contains("properties")) return true;
    if (givesAnyOf(property.at("properties"), *value)) return true;
  }
  return false;
}

}  // namespace

bool givesScreenField(const Arguments& arguments) {
  // Built once, at the first call, from the schema clients see.
  static const OrderedJson fields = screenFieldProperties();
  return givesAnyOf(fields, arguments.values());
}

std::string importImage(FileSystem& files, RendererSource& drawing, const std::string& path,
                        ProjectPackage& package, ImportedPaths& importedPaths) {
  // Looks up the text of the path, not the resolved file, before anything is read. Two spellings
  // of one file therefore both get read, and the second finds its image by the byte comparison
  // below.
  if (auto known = importedPaths.find(path); known != importedPaths.end()) return known->second;
  const std::string location = resolvePath(files, path);
  std::optional<std::string> read = files.readFile(location);
  if (!read) throw ToolError("Could not read " + location + ".");
  const std::string fileName = lastPathComponent(location);
  // `read` gives up its contents here, so from now on the bytes are reached through `imported`.
  const ImageData imported(std::move(*read));
  const std::string& bytes = *imported.bytes();

  // The same bytes already in the package are the same image: its decoded
  // pixels (cached when it was drawn or imported before) show that it is one.
  std::string name;
  // Points to what will be decoded: the new file, or the package's own copy once the loop finds
  // equal bytes.
  const ImageData* decodable = &imported;
  for (const auto& [existing, image] : package.images) {
    if (image.size() != bytes.size()) continue;  // only files of the same size are read
    // The shared pointer keeps the bytes alive during the comparison; an image that yields none is
    // passed over.
    std::shared_ptr<const std::string> existingBytes = image.bytes();
    if (existingBytes && *existingBytes == bytes) {
      name = existing;
      decodable = &image;
      break;
    }
  }
  DecodeRefusal refusal;
  Renderer& renderer = drawing.renderer();
  // Must come before addImage and the entry in importedPaths, so that a refused file leaves no
  // trace in either.
  if (!renderer.cachedImage(*decodable, &refusal))
    throw ToolError(renderer.undecodableImageMessage(fileName, refusal));
  // A name found by the loop is reused; an empty one means that the package does not hold these
  // bytes yet.
  if (name.empty()) name = addImage(package, imported, displayedExtension(fileName));
  importedPaths[path] = name;
  return name;
}

}  // namespace panelora
