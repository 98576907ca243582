#include "render/caption_text.h"

#include <cairo.h>
#include <hb.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "render/cairo_handles.h"
#include "render/fonts.h"

namespace panelora {

namespace {

PangoWeight pangoWeight(TextWeight weight) {
  switch (weight) {
    case TextWeight::regular:
      return PANGO_WEIGHT_NORMAL;  // 400
    case TextWeight::medium:
      return PANGO_WEIGHT_MEDIUM;  // 500
    case TextWeight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;  // 600
    case TextWeight::bold:
      return PANGO_WEIGHT_BOLD;  // 700
    case TextWeight::heavy:
      return PANGO_WEIGHT_ULTRABOLD;  // 800
    case TextWeight::black:
      return PANGO_WEIGHT_HEAVY;  // 900
  }
  return PANGO_WEIGHT_NORMAL;
}

// Pango units for a length in pixels, kept inside what Pango can hold.
int pangoUnits(double pixels) {
  double units = std::clamp(pixels * PANGO_SCALE, 0.0, 1.0e9);
  return static_cast<int>(std::lround(units));
}

bool isTrimmable(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

// Text safe to hand to Pango: valid UTF-8 without NUL characters (a NUL
// byte is never part of another character, so dropping it is safe).
std::string validText(std::string text) {
  std::erase(text, '\0');
  GString valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return std::string(valid.get());
}

Rect pixelRect(const PangoRectangle& r) {
  return Rect{double(r.x) / PANGO_SCALE, double(r.y) / PANGO_SCALE, double(r.width) / PANGO_SCALE,
              double(r.height) / PANGO_SCALE};
}

// The word of `text` around byte `at`: the characters up to the white
// space on either side.
std::string wordAround(const char* text, int at) {
  const char* begin = text + at;
  while (begin > text) {
    const char* previous = g_utf8_find_prev_char(text, begin);
    if (!previous || g_unichar_isspace(g_utf8_get_char(previous))) break;
    begin = previous;
  }
  const char* end = text + at;
  while (*end && !g_unichar_isspace(g_utf8_get_char(end))) end = g_utf8_next_char(end);
  return std::string(begin, end);
}

// `rect` grown by half of `stroke` on every side, as a round-joined stroke
// of that width grows the ink it goes around; the block's content starts
// half a stroke to the right (see LaidOutCaption), so only the width grows
// to the left. Empty rectangles stay as they are.
Rect emboldened(Rect rect, double stroke) {
  if (!(stroke > 0) || !(rect.width > 0) || !(rect.height > 0)) return rect;
  return Rect{rect.x, rect.y - stroke / 2, rect.width + stroke, rect.height + stroke};
}

// Whether the font draws glyphs in colours of its own (emoji): those are
// images, not outlines to make heavier.
bool hasColourGlyphs(PangoFont* font) {
  hb_font_t* shaper = font != nullptr ? pango_font_get_hb_font(font) : nullptr;
  if (shaper == nullptr) return false;
  hb_face_t* face = hb_font_get_face(shaper);
  for (hb_tag_t table : {HB_TAG('C', 'O', 'L', 'R'), HB_TAG('C', 'B', 'D', 'T'), HB_TAG('s', 'b', 'i', 'x'),
                         HB_TAG('S', 'V', 'G', ' ')}) {
    hb_blob_t* blob = hb_face_reference_table(face, table);
    const bool present = hb_blob_get_length(blob) > 0;
    hb_blob_destroy(blob);
    if (present) return true;
  }
  return false;
}

// Adds the outlines of the layout's glyphs to the path, the layout's top
// left at (x, y), each run where pango_cairo_show_layout draws it (on its
// line's baseline, raised by the run's own shift); runs in a colour font are
// left out.
void appendOutlines(cairo_t* cr, PangoLayout* layout, double x, double y) {
  std::unique_ptr<PangoLayoutIter, Destroyer<pango_layout_iter_free>> runs(pango_layout_get_iter(layout));
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(runs.get());
    if (run == nullptr || hasColourGlyphs(run->item->analysis.font)) continue;
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(runs.get(), nullptr, &logical);
    cairo_move_to(cr, x + double(logical.x) / PANGO_SCALE,
                  y + double(pango_layout_iter_get_baseline(runs.get()) - run->y_offset) / PANGO_SCALE);
    pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
  } while (pango_layout_iter_next_run(runs.get()));
}

}  // namespace

void showCaption(cairo_t* cr, const LaidOutCaption& laid) {
  PangoLayout* layout = laid.layout.get();
  TextLock lock(textMutex());
  const double stroke = laid.emboldening;
  if (!(stroke > 0)) {
    pango_cairo_show_layout(cr, layout);
    return;
  }
  double x = 0, y = 0;
  cairo_get_current_point(cr, &x, &y);
  x += stroke / 2;
  cairo_save(cr);
  // Glyphs and stroke overlap: with a translucent source they are drawn
  // opaque-over-each-other in a group the size of the ink, which is then
  // painted in the source's alpha once.
  double red = 0, green = 0, blue = 0, alpha = 1;
  const bool translucent =
      cairo_pattern_get_rgba(cairo_get_source(cr), &red, &green, &blue, &alpha) == CAIRO_STATUS_SUCCESS &&
      alpha < 1;
  if (translucent) {
    const Rect& ink = laid.extents.ink;
    cairo_new_path(cr);
    cairo_rectangle(cr, x - stroke / 2 + ink.x - 1, y + ink.y - 1, ink.width + 2, ink.height + 2);
    cairo_clip(cr);
    cairo_push_group(cr);
    cairo_set_source_rgba(cr, red, green, blue, 1);
  }
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
  appendOutlines(cr, layout, x, y);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke(cr);
  if (translucent) {
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
  }
  cairo_restore(cr);
}

void LayoutDestroyer::operator()(PangoLayout* layout) const {
  TextLock lock(textMutex());
  g_object_unref(layout);
}

Layout makeLayout(const std::string& text, const char* families, PangoWeight weight, double fontSize,
                  double wrapWidth) {
  TextLock lock(textMutex());
  Layout layout(pango_layout_new(textContext()));
  FontDescription font(pango_font_description_from_string(""));
  pango_font_description_set_family(font.get(), families);
  pango_font_description_set_weight(font.get(), weight);
  pango_font_description_set_absolute_size(font.get(), std::max(1, pangoUnits(fontSize)));
  pango_layout_set_font_description(layout.get(), font.get());
  if (wrapWidth >= 0) {
    pango_layout_set_width(layout.get(), std::max(1, pangoUnits(wrapWidth)));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    // A word wider than the line is broken between characters; Pango would
    // add a hyphen at each such break, which is not in the caption's text.
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

Extents extentsOf(PangoLayout* layout) {
  PangoRectangle ink, logical;
  {
    TextLock lock(textMutex());
    pango_layout_get_extents(layout, &ink, &logical);
  }
  return {pixelRect(logical), pixelRect(ink)};
}

std::string trimmedCaptionText(const std::string& text) {
  std::string valid = validText(text);
  const char* begin = valid.data();
  const char* end = begin + valid.size();
  while (begin < end && isTrimmable(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last) last = begin;
    if (!isTrimmable(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

std::optional<LaidOutCaption> layoutCaption(const Caption& caption, double shorterSide, double width) {
  std::string text = trimmedCaptionText(caption.text);
  if (text.empty()) return std::nullopt;
  double fontSize = caption.size / 100 * shorterSide;
  if (!(fontSize > 0)) fontSize = 0;
  const double stroke = emboldeningStroke(caption.design, caption.weight) * fontSize;
  TextLock lock(textMutex());
  Layout layout = makeLayout(text, fontFamilies(caption.design), pangoWeight(caption.weight), fontSize,
                             width >= 0 ? std::max(0.0, width - stroke) : width);
  pango_layout_set_spacing(layout.get(), pangoUnits(0.05 * fontSize));
  Extents extents = extentsOf(layout.get());
  extents.ink = emboldened(extents.ink, stroke);
  if (stroke > 0) extents.logical.width += stroke;
  return LaidOutCaption{std::move(layout), extents, stroke};
}

CaptionLayout captionLayout(const LaidOutCaption& laid, double originX, double originY) {
  CaptionLayout result;
  TextLock lock(textMutex());
  PangoLayout* layout = laid.layout.get();
  const char* text = pango_layout_get_text(layout);
  int attributeCount = 0;
  const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout, &attributeCount);
  std::unique_ptr<PangoLayoutIter, Destroyer<pango_layout_iter_free>> lines(pango_layout_get_iter(layout));
  do {
    PangoRectangle ink, logical;
    pango_layout_iter_get_line_extents(lines.get(), &ink, &logical);
    if (ink.width > 0 && ink.height > 0) {
      Rect line = emboldened(pixelRect(ink), laid.emboldening);
      result.lineInk.push_back(Rect{originX + line.x, originY + line.y, line.width, line.height});
    }
    PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines.get());
    // A line that starts inside a paragraph where the text allows no line
    // break was made by breaking a word too wide for the caption.
    const int start = line->start_index;
    if (start > 0 && !line->is_paragraph_start) {
      const glong at = g_utf8_pointer_to_offset(text, text + start);
      if (at < attributeCount && !attributes[at].is_line_break) {
        std::string word = wordAround(text, start);
        if (std::find(result.brokenWords.begin(), result.brokenWords.end(), word) == result.brokenWords.end())
          result.brokenWords.push_back(std::move(word));
      }
    }
    for (GSList* run = line->runs; run; run = run->next) {
      const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(run->data)->glyphs;
      for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyph glyph = glyphs->glyphs[i].glyph;
        if (!(glyph & PANGO_GLYPH_UNKNOWN_FLAG)) continue;
        const auto character = static_cast<char32_t>(glyph & ~PANGO_GLYPH_UNKNOWN_FLAG);
        auto& missing = result.missingCharacters;
        if (std::find(missing.begin(), missing.end(), character) == missing.end())
          missing.push_back(character);
      }
    }
  } while (pango_layout_iter_next_line(lines.get()));
  return result;
}

void drawCaptionOnce(const LaidOutCaption& laid) {
  const Rect& ink = laid.extents.ink;
  int width = std::clamp(static_cast<int>(std::ceil(ink.width)) + 2, 1, 8192);
  int height = std::clamp(static_cast<int>(std::ceil(ink.height)) + 2, 1, 8192);
  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, width, height));
  Context cr(cairo_create(mask.get()));
  cairo_move_to(cr.get(), 1 - ink.x, 1 - ink.y);
  showCaption(cr.get(), laid);
}

std::optional<CaptionTextInfo> inspectCaption(const Caption& caption, double shorterSide, double width) {
  TextLock lock(textMutex());
  std::optional<LaidOutCaption> laid = layoutCaption(caption, shorterSide, width);
  if (!laid) return std::nullopt;
  PangoLayout* layout = laid->layout.get();
  CaptionTextInfo info;
  info.height = laid->extents.logical.height;
  info.lineCount = pango_layout_get_line_count(layout);
  info.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout);
  info.characterCount = pango_layout_get_character_count(layout);
  for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
    auto* layoutLine = static_cast<PangoLayoutLine*>(line->data);
    if (layoutLine->resolved_dir == PANGO_DIRECTION_RTL) ++info.rightToLeftLines;
    for (GSList* run = layoutLine->runs; run; run = run->next) {
      auto* glyphRun = static_cast<PangoGlyphItem*>(run->data);
      info.glyphCount += glyphRun->glyphs->num_glyphs;
      FontDescription font(pango_font_describe(glyphRun->item->analysis.font));
      const char* family = pango_font_description_get_family(font.get());
      info.runFamilies.push_back(family ? family : "");
      if (glyphRun->item->analysis.level % 2 == 1) {
        ++info.rightToLeftRuns;
      } else {
        ++info.leftToRightRuns;
      }
    }
  }
  return info;
}

}  // namespace panelora
