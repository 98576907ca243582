/*
 * Swaps a text or a colour throughout a project's screens and reports where it did so. The tool's
 * entry point loads the package and hands its project to replaceInProject, which reads the
 * arguments, picks the text or colour path and words the result. Both paths walk the screens
 * through one shared visitor, edit them in place and collect the places changed. The whole
 * replacement runs twice when something changes: first on a loaded package that is then dropped,
 * then on the one withProject supplies. An error in the first run therefore ends the call before
 * withProject is reached.
 */
#include "tools/replace.h"

#include <utility>

#include "base/text.h"
#include "project/hex_color.h"
#include "project/limits.h"
#include "project/package.h"
#include "tools/lookup.h"
#include "tools/project_access.h"
#include "tools/screen_edits.h"

namespace panelora {
namespace {

// The screens a replacement looks at, in the order it reports them.
template <typename Visit>
void forEachScreen(Project& project, std::optional<std::size_t> onlyGroup, Visit visit) {
  // groupIndex stays the position in project.groups, whatever the platform order, so the places
  // recorded from it can index that vector later. The visitor may edit a screen but must not add
  // or remove screens, since it holds a reference into the vector being walked.
  for (std::size_t groupIndex : groupsInPlatformOrder(project)) {
    if (onlyGroup && groupIndex != *onlyGroup) continue;
    std::vector<ScreenDesign>& screens = project.groups[groupIndex].screens;
    for (std::size_t screenIndex = 0; screenIndex < screens.size(); ++screenIndex)
      visit(groupIndex, screenIndex, screens[screenIndex]);
  }
}

// `text` with every occurrence of `find` replaced, left to right; nothing
// when there is none.
std::optional<std::string> replacedOccurrences(const std::string& text, const std::string& find,
                                               const std::string& replaceWith) {
  // `find` must not be empty: an empty match would leave `from` where it is and the loop would not
  // end.
  std::size_t at = text.find(find);
  if (at == std::string::npos) return std::nullopt;
  std::string out;
  std::size_t from = 0;
  // The search resumes after the match in the original text, so matches do not overlap and
  // inserted text is not searched again. With "aaa", "aa" and "b": the match at 0 writes "b" and
  // sets `from` to 2, no further match is found, and the tail "a" makes "ba".
  for (; at != std::string::npos; at = text.find(find, from)) {
    out.append(text, from, at - from);
    out += replaceWith;
    from = at + find.size();
  }
  // When the last match ends the text, `from` equals its size and this appends nothing.
  out.append(text, from);
  return out;
}

// "#RRGGBBAA" of a colour, alpha written even when opaque.
std::string hexWithAlpha(const RGBAColor& color) {
  // The result has a fixed layout of nine characters, which lets replaceColor compare by position
  // and shownColor cut the alpha off.
  std::string hex = hexString(color);
  if (hex.size() == 7) hex += "FF";
  return hex;
}

// True when `text` (as parseHexColor reads it) gives an alpha byte.
bool givesAlpha(std::string_view text) {
  // "#2F6FEB80" leaves eight digits and gives true; "#2F6FEB" leaves six and gives false. An
  // explicit "FF" counts as given, which the parsed colour alone could not tell.
  std::string digits;
  for (char c : text)
    if (c != '#' && c != ' ' && c != '\t') digits += c;
  return digits.size() == 8;
}

// A colour as the result shows it: with alpha only when it was given.
std::string shownColor(const RGBAColor& color, bool alpha) {
  return alpha ? hexWithAlpha(color) : hexWithAlpha(color).substr(0, 7);
}

std::string placesText(const Project& project, const std::vector<ReplacedPlace>& places) {
  std::string text;
  for (const ReplacedPlace& place : places) {
    // Every entry starts with its own line break, so the list can follow the heading's colon
    // directly. Screens are counted from 1 here: index 0 is shown as "screen 1".
    text += "\n  " + groupLabel(project.groups[place.group]) + ", screen " +
            std::to_string(place.screen + 1) + ": " + place.field;
  }
  return text;
}

// Reads the arguments, replaces in `project` and gives the result's text.
std::string replaceInProject(Project& project, const Arguments& arguments) {
  const std::string what = lowerAscii(arguments.requiredString("what"));
  if (what != "text" && what != "color" && what != "colour")
    throw ToolError("\"what\" must be text or color.");
  const std::string find = arguments.requiredString("find");
  // Presence is tested apart from the value because an empty replacement is valid for text: it
  // deletes the matches.
  if (!arguments.has("replace_with")) throw ToolError("Missing \"replace_with\".");
  const std::string replaceWith = arguments.string("replace_with").value_or("");
  std::optional<std::size_t> onlyGroup;
  // Left unset, onlyGroup means all groups.
  if (auto group = arguments.string("group")) onlyGroup = findGroup(*group, project);

  std::vector<ReplacedPlace> places;
  std::string found;
  std::string replaced;
  if (what == "text") {
    // Line breaks are converted for the search only; the result quotes both arguments as they were
    // given.
    places = replaceText(project, withLineBreaks(find), withLineBreaks(replaceWith), onlyGroup);
    found = "\"" + find + "\"";
    replaced = "\"" + replaceWith + "\"";
  } else {
    const RGBAColor findColor = parseHexColor(find);
    const RGBAColor replaceColorValue = parseHexColor(replaceWith);
    const bool findAlpha = givesAlpha(find);
    const bool replaceAlpha = givesAlpha(replaceWith);
    places = replaceColor(project, findColor, findAlpha, replaceColorValue, replaceAlpha, onlyGroup);
    found = shownColor(findColor, findAlpha);
    replaced = shownColor(replaceColorValue, replaceAlpha);
  }
  if (places.empty()) {
    return "Found " + found + " nowhere" +
           (onlyGroup ? " in " + groupLabel(project.groups[*onlyGroup]) : "") + "; nothing changed.";
  }
  return "Replaced " + found + " with " + replaced + " in " + std::to_string(places.size()) +
         (places.size() == 1 ? " place:" : " places:") + placesText(project, places);
}

}  // namespace

// Edits captions as it goes, so when a later caption is too long and this throws, the earlier ones
// in `project` are already changed. A caller that catches the error should discard the project.
std::vector<ReplacedPlace> replaceText(Project& project, const std::string& find,
                                       const std::string& replaceWith, std::optional<std::size_t> onlyGroup) {
  std::vector<ReplacedPlace> places;
  forEachScreen(project, onlyGroup, [&](std::size_t group, std::size_t index, ScreenDesign& screen) {
    for (auto [field, caption] :
         {std::pair{"top_text", &screen.topText}, std::pair{"bottom_text", &screen.bottomText}}) {
      std::optional<std::string> text = replacedOccurrences(caption->text, find, replaceWith);
      if (!text) continue;
      // The limit is in characters, not bytes, and a caption of exactly the maximum passes.
      // Captions without a match are skipped above, so their length is not checked.
      const std::size_t characters = utf8CharacterCount(*text);
      if (characters > kMaxCaptionCharacters)
        throw ToolError("The replacement would make " + std::string(field) + " of " +
                        groupLabel(project.groups[group]) + ", screen " + std::to_string(index + 1) + " " +
                        std::to_string(characters) + " characters long; a caption may have at most " +
                        std::to_string(kMaxCaptionCharacters) + ".");
      caption->text = std::move(*text);
      places.push_back(ReplacedPlace{group, index, field});
    }
  });
  return places;
}

std::vector<ReplacedPlace> replaceColor(Project& project, const RGBAColor& find, bool findAlpha,
                                        const RGBAColor& replaceWith, bool replaceAlpha,
                                        std::optional<std::size_t> onlyGroup) {
  // Both sides go through the same hex conversion, so colours are equal here when their hex forms
  // are, however the channels are stored.
  const std::string wanted = hexWithAlpha(find);
  // Without alpha in `find`, "#2F6FEB" matches a field holding "#2F6FEB80", as the first seven
  // characters agree. With "#2F6FEB80" as `find`, an opaque "#2F6FEBFF" differs in the last two
  // and is left alone.
  const std::size_t compared = findAlpha ? 9 : 7;  // "#RRGGBB" and, with alpha, "AA"
  std::vector<ReplacedPlace> places;
  forEachScreen(project, onlyGroup, [&](std::size_t group, std::size_t index, ScreenDesign& screen) {
    // The order here is the order of the report within a screen. Solid and gradient colours are
    // both examined, whichever the background is using.
    const std::pair<const char*, RGBAColor*> fields[] = {
        {"background.color", &screen.background.color},
        {"background.gradient_start", &screen.background.gradientStart},
        {"background.gradient_end", &screen.background.gradientEnd},
        {"top_text_style.color", &screen.topText.color},
        {"top_text_style.shadow_color", &screen.topText.shadowColor},
        {"bottom_text_style.color", &screen.bottomText.color},
        {"bottom_text_style.shadow_color", &screen.bottomText.shadowColor},
    };
    for (auto [field, color] : fields) {
      if (hexWithAlpha(*color).compare(0, compared, wanted, 0, compared) != 0) continue;
      RGBAColor changed = replaceWith;
      // The field's alpha has to be taken before the field is overwritten: replacing with
      // "#112233" turns "#2F6FEB80" into "#11223380".
      if (!replaceAlpha) changed.alpha = color->alpha;
      *color = changed;
      places.push_back(ReplacedPlace{group, index, field});
    }
  });
  return places;
}

Tool replaceTool() {
  return Tool{
      .name = "replace",
      .description =
          "Replaces a text in every caption, or a color in every color field (solid backgrounds, both "
          "gradient ends, caption and caption shadow colors), across the project or one group, and lists "
          "each place it changed. Text matches case-sensitively; colors match as hex, alpha only when "
          "\"find\" gives it.",
      .inputSchema = objectSchema(
          OrderedJson{
              {"project", projectProperty()},
              {"find", stringProperty("The text to find (case-sensitive; \\n for a line break), or a hex "
                                      "color such as \"#2F6FEB\" (\"#2F6FEB80\" to match that alpha only).")},
              {"replace_with", stringProperty("The text to put in its place (may be empty), or a hex color; "
                                              "a color without alpha keeps each field's alpha.")},
              {"what", stringProperty("What to replace.", {"text", "color"})},
              {"group", stringProperty("Group id: replace in this group only. Default: every group.")},
          },
          {"project", "find", "replace_with", "what"}),
      .run =
          [](const Arguments& arguments, ToolContext& context) {
            // A dry run on the package as loaded decides whether anything
            // changes; only then is the change made and saved.
            ProjectPackage package = loadProject(context.files, projectLocation(arguments, context));
            // A copy is needed because replaceInProject edits the package's project in place.
            const Project before = package.project;
            std::string text = replaceInProject(package.project, arguments);
            // Comparing projects rather than counting places also catches a replacement equal to
            // what it replaces: places are listed, yet nothing differs and withProject is not
            // called.
            if (package.project == before) return textResult(text);
            // The replacement is worked out again on the project passed in, so the text returned
            // describes that project and not the dry run.
            return withProject(arguments, context,
                               [](ProjectPackage& fresh, const Arguments& given, ToolContext&) {
                                 return replaceInProject(fresh.project, given);
                               });
          },
      .title = "Replace text or color",
      // Overwrites captions and colors; a repeat can change more (a text that contains what it replaces).
      .annotations =
          ToolAnnotations{.readOnly = false, .destructive = true, .idempotent = false, .openWorld = false},
  };
}

}  // namespace panelora
