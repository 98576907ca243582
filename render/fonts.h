// The fonts captions are set in: the families each text design asks for, the
// one Pango context every layout is made in, and the check that those
// families are installed.
//
// Fonts are always found through fontconfig, with Pango's FreeType backend,
// on macOS too (where Pango would otherwise ask Core Text, which knows other
// fonts by other names): a design comes out in the same fonts, with the same
// line breaks, wherever it is drawn. When the text context is made (once per
// process), each family fontconfig does not have is named on standard error,
// one line per family with what installs it; text that asks for it is then
// set in fontconfig's fallback.
//
// Only render code includes this header; canvas.h declares setUpFonts.
#pragma once

#include <pango/pango.h>

#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "project/model.h"

namespace panelora {

// One Pango font map serves every thread, so that fonts are matched, loaded
// and measured once per program rather than once per drawing thread. Pango
// does not guard its font maps against use from several threads at once:
// every call into Pango, and every use of a layout it made, holds this lock.
// Never destroyed: a detached thread may still hold it at exit.
std::recursive_mutex& textMutex();
using TextLock = std::lock_guard<std::recursive_mutex>;

// The context every layout is made in, made on first use (which checks the
// families, see above): unhinted, so that text is set the same at every size.
// Lives as long as the program.
// REQUIRES: the caller holds textMutex().
PangoContext* textContext();

// The Pango family list a design's captions ask for: its own family, then
// Noto families for the scripts it lacks.
const char* fontFamilies(TextDesign design);

// How much heavier than its family's heaviest weight a caption is drawn: the
// width, as a fraction of the font size, of a round-joined stroke around
// its glyph outlines (half of it outside each edge), or 0. Quicksand, the
// rounded design's family, goes up to bold: its heavy and black are its bold
// emboldened, as systems do for weights a family lacks. Every other design's
// family has those weights.
double emboldeningStroke(TextDesign design, TextWeight weight);

// A font the captions ask for, and what installs it. Debian's package and
// Homebrew's cask may name the same font differently (the CJK fonts: one
// collection on Debian, a font per language in Homebrew); the designs ask
// for both names, and either counts as installed.
struct FontSource {
  std::string_view family;          // as Debian's package names it
  std::string_view debianPackage;   // apt install <debianPackage>
  std::string_view homebrewCask;    // brew install --cask <homebrewCask>; "" when no cask has it
  std::string_view homebrewFamily;  // as the cask names it, when that is another name; else ""
};

enum class PackageManager { apt, homebrew };

// The family name `manager`'s package of the font gives it.
std::string_view familyName(const FontSource& font, PackageManager manager);

// Every family fontFamilies names, then the colour emoji font that
// fontconfig's fallback finds for emoji; design families first.
std::span<const FontSource> fontSources();

// The fontSources() `manager` can install that are not among `installed`
// (family names as fontconfig lists them, either of a font's names counting),
// in fontSources() order. Names are compared as fontconfig matches them,
// ignoring case and spaces. A font no cask has is left to the design's next
// family on Homebrew, so it is not missing there.
std::vector<FontSource> missingFonts(const std::vector<std::string>& installed, PackageManager manager);

// The line (without its line feed) that says `font` is missing and how
// `manager` installs it, naming it as that package does.
std::string missingFontMessage(const FontSource& font, PackageManager manager);

}  // namespace panelora
