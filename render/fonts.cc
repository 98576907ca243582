#include "render/fonts.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <array>
#include <cstdio>
#include <memory>
#include <set>

#include "render/cairo_handles.h"
#include "render/canvas.h"

namespace panelora {

namespace {

// Homebrew's casks are Google Fonts' fonts: the CJK ones are one language
// each, named without "CJK", and no cask has a monospaced CJK font (the
// monospaced design's next family, Noto Sans SC, serves there).
constexpr auto kFontSources = std::to_array<FontSource>({
    {"Inter", "fonts-inter", "font-inter", ""},
    {"Quicksand", "fonts-quicksand", "font-quicksand", ""},
    {"Noto Serif", "fonts-noto-core", "font-noto-serif", ""},
    {"JetBrains Mono", "fonts-jetbrains-mono", "font-jetbrains-mono", ""},
    {"Noto Sans", "fonts-noto-core", "font-noto-sans", ""},
    {"Noto Sans Arabic", "fonts-noto-core", "font-noto-sans-arabic", ""},
    {"Noto Naskh Arabic", "fonts-noto-core", "font-noto-naskh-arabic", ""},
    {"Noto Sans Hebrew", "fonts-noto-core", "font-noto-sans-hebrew", ""},
    {"Noto Serif Hebrew", "fonts-noto-core", "font-noto-serif-hebrew", ""},
    {"Noto Sans CJK SC", "fonts-noto-cjk", "font-noto-sans-sc", "Noto Sans SC"},
    {"Noto Serif CJK SC", "fonts-noto-cjk", "font-noto-serif-sc", "Noto Serif SC"},
    {"Noto Sans Mono CJK SC", "fonts-noto-cjk", "", ""},
    {"Noto Color Emoji", "fonts-noto-color-emoji", "font-noto-color-emoji", ""},
});

#ifdef __APPLE__
constexpr PackageManager kPackageManager = PackageManager::homebrew;
#else
constexpr PackageManager kPackageManager = PackageManager::apt;
#endif

// A family name as fontconfig compares names when it matches a font: case
// and spaces do not count.
std::string familyKey(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == ' ') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

// Every family name the current fontconfig configuration lists, a font's
// other names (in other languages, or with a style in them) included.
std::vector<std::string> installedFamilies() {
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> anyFont(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> familyOnly(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                         FcObjectSetDestroy);
  std::vector<std::string> families;
  if (!anyFont || !familyOnly) return families;
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> listed(
      FcFontList(nullptr, anyFont.get(), familyOnly.get()), FcFontSetDestroy);
  if (!listed) return families;
  for (int i = 0; i < listed->nfont; ++i) {
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(listed->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
      families.emplace_back(reinterpret_cast<const char*>(name));
  }
  return families;
}

// Says on standard error, in one write, which families are missing.
void reportMissingFonts() {
  std::string lines;
  for (const FontSource& font : missingFonts(installedFamilies(), kPackageManager))
    lines += missingFontMessage(font, kPackageManager) + "\n";
  if (!lines.empty()) std::fputs(lines.c_str(), stderr);
}

}  // namespace

std::recursive_mutex& textMutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

PangoContext* textContext() {
  static PangoContext* context = [] {
    FcInit();
    reportMissingFonts();
    // fontconfig on every platform; only a Pango built without it gets its
    // platform's own font map.
    PangoFontMap* fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (fontMap == nullptr) fontMap = pango_cairo_font_map_new();
    PangoContext* made = pango_font_map_create_context(fontMap);
    g_object_unref(fontMap);  // the context keeps its own reference
    // Unhinted outlines and metrics, so that text is set the same at every
    // size and line heights are exact.
    FontOptions options(cairo_font_options_create());
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(made, options.get());
    pango_context_set_round_glyph_positions(made, FALSE);
    return made;
  }();
  return context;
}

void setUpFonts() {
  TextLock lock(textMutex());
  textContext();
}

// Emoji are left to fontconfig's fallback, which Pango steers to the colour
// emoji font for emoji sequences: naming the emoji font here would also make
// Pango take it for plain digits, which it covers too.
const char* fontFamilies(TextDesign design) {
  switch (design) {
    case TextDesign::rounded:
      return "Quicksand,Noto Sans,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans CJK SC,Noto Sans SC";
    case TextDesign::serif:
      return "Noto Serif,Noto Naskh Arabic,Noto Serif Hebrew,Noto Serif CJK SC,Noto Serif SC";
    case TextDesign::monospaced:
      return "JetBrains Mono,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans Mono CJK SC,Noto Sans SC";
    case TextDesign::standard:
      break;
  }
  return "Inter,Noto Sans,Noto Sans Arabic,Noto Sans Hebrew,Noto Sans CJK SC,Noto Sans SC";
}

// Each step adds about what a step from semibold to bold adds to Quicksand's
// stems (about 0.02 of the font size).
double emboldeningStroke(TextDesign design, TextWeight weight) {
  if (design != TextDesign::rounded) return 0;
  switch (weight) {
    case TextWeight::heavy:
      return 0.02;
    case TextWeight::black:
      return 0.04;
    default:
      return 0;
  }
}

std::span<const FontSource> fontSources() { return kFontSources; }

std::string_view familyName(const FontSource& font, PackageManager manager) {
  return manager == PackageManager::homebrew && !font.homebrewFamily.empty() ? font.homebrewFamily
                                                                             : font.family;
}

std::vector<FontSource> missingFonts(const std::vector<std::string>& installed, PackageManager manager) {
  std::set<std::string> present;
  for (const std::string& name : installed) present.insert(familyKey(name));
  std::vector<FontSource> missing;
  for (const FontSource& font : kFontSources) {
    if (manager == PackageManager::homebrew && font.homebrewCask.empty()) continue;
    if (present.contains(familyKey(font.family))) continue;
    if (!font.homebrewFamily.empty() && present.contains(familyKey(font.homebrewFamily))) continue;
    missing.push_back(font);
  }
  return missing;
}

std::string missingFontMessage(const FontSource& font, PackageManager manager) {
  std::string install = manager == PackageManager::homebrew
                            ? "brew install --cask " + std::string(font.homebrewCask)
                            : "apt install " + std::string(font.debianPackage);
  return "panelora-mcp: the font \"" + std::string(familyName(font, manager)) +
         "\" is not installed, so text meant for it is drawn in a fallback font; install it with: " + install;
}

}  // namespace panelora
