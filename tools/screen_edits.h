// The screen fields that add_screen and update_screen share: their input
// schema, and applying a call's values to one ScreenDesign.
//
// Every field is optional; an absent one leaves the screen as it was. Fields
// are read in a fixed order and the first bad one throws ToolError with the
// text the user reads. Image paths are read, checked with decodeImage and
// copied into the package's image map (not to disk: the caller saves).
// Nothing here keeps state; ImportedPaths lives for one tool call.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_system.h"
#include "mcp/tool.h"
#include "project/limits.h"
#include "project/model.h"
#include "render/renderer.h"

namespace panelora {

// Path text exactly as the call gave it -> the image name it was stored
// under, so that one path given for a whole group is read and stored once.
using ImportedPaths = std::map<std::string, std::string>;

// The numbers of one call that were stored other than given (held to their
// range, or raised to their floor), for the reply to name. One note per key,
// in the order first met: update_screen over a group applies the same values
// to every screen and names each key once. Lives for one tool call.
class ClampNotes {
 public:
  // Notes that `key` was given `given` and keeps `kept`, held to `range`;
  // nothing when the two are equal or `key` has a note already.
  void clamped(std::string_view key, double given, double kept, const ValueRange& range);
  // Notes that `key` was given `given` and keeps `kept`, its lowest value.
  void floored(std::string_view key, double given, double kept);
  // Takes over the notes of `inner` (of a nested object) with `prefix` and a
  // dot before their keys: "top_text_style" and "size" give
  // "top_text_style.size".
  void addNested(std::string_view prefix, const ClampNotes& inner);

  bool empty() const { return notes_.empty(); }
  // One line per note, joined by "\n":
  //   "<key> <given> was kept at <kept> (its range is <min>–<max>)."
  //   "<key> <given> was kept at <kept> (it can't be below <kept>)."
  // with numbers as numberText writes them (2, 1.2, -0.5).
  std::string text() const;
  // Appends the notes to a tool's result text, each on a line of its own.
  void appendTo(std::string& result) const;

 private:
  // Key -> its line.
  std::vector<std::pair<std::string, std::string>> notes_;
  void add(std::string_view key, std::string line);
};

// The ten screen properties that follow the own properties in the schemas
// of add_screen and update_screen, in this order: screenshot_path, top_text, bottom_text, top_text_style,
// bottom_text_style, background, screenshot_scale, screenshot_offset,
// corner_radius, shadow.
OrderedJson screenFieldProperties();
// The caption style object (size, weight, design, color, offset, shadow,
// shadow_color, shadow_blur, shadow_offset).
OrderedJson captionStyleProperty();
// The background object (kind, color, gradient_start, gradient_end,
// gradient_angle, image_path).
OrderedJson backgroundProperty();

// Applies the screen fields present in `arguments` to `screen`, importing
// image files into `package`. Screenshot scale and corner radius are clamped
// to their ranges in project/limits.h (noted in `notes` when given, as are
// the caption styles' clamps), the screenshot offset is kept as given; a
// caption longer than kMaxCaptionCharacters throws
// "<top_text|bottom_text> has <n> characters; a caption may have at most
// 1000.". Stops at the first bad field; `screen` and
// `package` may then be partly changed, so the caller must not save them.
void applyScreenChanges(FileSystem& files, RendererSource& drawing, const Arguments& arguments,
                        ScreenDesign& screen, ProjectPackage& package, ImportedPaths& importedPaths,
                        ClampNotes* notes = nullptr);

// The caption fields of applyScreenChanges alone: top_text, bottom_text and
// their style objects; throws and notes as it does.
void applyCaptionChanges(const Arguments& arguments, ScreenDesign& screen, ClampNotes* notes = nullptr);

// Applies a caption style object's fields to `caption`: the size clamped to
// 1–30, a shadow blur of 0 or below stored as 0, offsets and larger blurs as
// given (see project/limits.h). The size and blur changed so are noted in
// `notes`, when given, under their own keys ("size", "shadow_blur").
void applyCaptionStyle(const Arguments& style, Caption& caption, ClampNotes* notes = nullptr);

// The line update_screen, update_group and update_project end with when the
// call gives no field to change.
inline constexpr std::string_view kNothingToChange = "Nothing to change: the call gave no field to change.";

// Gives `target` the look of `source`: its background (image included),
// both caption styles (not their texts), screenshot scale and offset, corner
// radius and shadow. The target keeps its id, captions and screenshot.
void applyStyleOf(const ScreenDesign& source, ScreenDesign& target);

// True when `arguments` gives a screen field that applyScreenChanges reads:
// one of screenFieldProperties() with a value that is not null, where an
// object field counts only when it gives one of its own fields in turn (so
// "background": {"colour": ...} gives nothing).
bool givesScreenField(const Arguments& arguments);

// The image name for the file at `path` (resolved with resolvePath and read
// through `files`): the
// name recorded for this path text earlier in the call, else the name of an
// image in the package with identical bytes, else a new name
// "<UUID>.<extension in lower case, or png>" under which the file's bytes
// are added. The image is decoded by the drawing code, so that a render after
// the save finds it decoded. Throws "Could not read <absolute path>.",
// "<file name> is not a PNG or JPEG image.", or for an image refused for its
// size the limit it exceeds (see undecodableImageMessage).
std::string importImage(FileSystem& files, RendererSource& drawing, const std::string& path,
                        ProjectPackage& package, ImportedPaths& importedPaths);

// A caption text as tools take it, with each "\n" written as the two
// characters \ and n turned into a line break.
std::string withLineBreaks(std::string text);

// Keyword readers, loose about case, blanks and punctuation ("Semi-Bold").
// Throw "Unknown <word> \"<value>\": use <the words, comma separated>."
TextWeight parseTextWeight(std::string_view value, std::string_view word);
TextDesign parseTextDesign(std::string_view value, std::string_view word);
BackgroundKind parseBackgroundKind(std::string_view value, std::string_view word);

}  // namespace panelora
