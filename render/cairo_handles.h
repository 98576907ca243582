// Owning handles for Cairo, Pango and GLib objects, for the files that draw:
// each frees its object with the library's own function when it goes.
#pragma once

#include <cairo.h>
#include <glib.h>
#include <pango/pango.h>

#include <memory>

#include "render/bitmap.h"

namespace panelora {

template <auto destroy>
struct Destroyer {
  template <typename T>
  void operator()(T* object) const {
    destroy(object);
  }
};
using Surface = std::unique_ptr<cairo_surface_t, Destroyer<cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Destroyer<cairo_destroy>>;
using Pattern = std::unique_ptr<cairo_pattern_t, Destroyer<cairo_pattern_destroy>>;
using FontOptions = std::unique_ptr<cairo_font_options_t, Destroyer<cairo_font_options_destroy>>;
using FontDescription = std::unique_ptr<PangoFontDescription, Destroyer<pango_font_description_free>>;
using GString = std::unique_ptr<gchar, Destroyer<g_free>>;

// A Cairo surface over a bitmap's pixels, without copying them. Cairo only
// reads from it unless the caller owns the bitmap and means to draw on it;
// the bitmap must outlive the surface.
inline Surface surfaceOver(const Bitmap& bitmap) {
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.pixels.data()));
  return Surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height,
                                                     bitmap.stride()));
}

}  // namespace panelora
