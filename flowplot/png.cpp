// The picture as PNG: the SVG drawn by the system's SVG renderer onto an
// image of the picture's size.  Builds without the renderer say so.

#include "plot.h"

#ifdef FLOWPLOT_HAVE_PNG
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

namespace flowplot {

#ifdef FLOWPLOT_HAVE_PNG

namespace {

// Cairo calls this for each run of encoded bytes, in order; `closure` is the string render_png
// passes as the last argument of the write.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool png_available() { return true; }

// On the two early returns `png` keeps its old content; after a failed encoding it may hold part
// of an image, so use it only on success.
Status render_png(const std::string& svg, std::string& png) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                 gsize(svg.size()), &error);
  if (!handle) {
    // The message belongs to `error`, so it is copied before the error is freed.
    const std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return {"the picture cannot be read for PNG: " + why};
  }
  gdouble width = 0, height = 0;
  // A side below 1 would be cut to 0 pixels by int(): 0.6 becomes 0.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) || width < 1 ||
      height < 1) {
    g_object_unref(handle);
    return {"the picture has no size in pixels"};
  }
  // Sizes are cut, not rounded: a width of 640.7 gives 640 pixels, while the viewport stays 640.7
  // wide.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height));
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, width, height};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  std::string why = drawn ? "" : (error ? error->message : "unknown error");
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // append_bytes only adds, so earlier content must go first.
  png.clear();
  if (drawn &&
      cairo_surface_write_to_png_stream(surface, append_bytes, &png) != CAIRO_STATUS_SUCCESS)
    why = "the image cannot be encoded";
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  if (!why.empty()) return {"the picture cannot be drawn as PNG: " + why};
  return {};
}

#else

bool png_available() { return false; }

// Same signature as the real one, so callers build either way.
Status render_png(const std::string&, std::string&) {
  return {
      "PNG output is not available: this flowplot was built without librsvg (install librsvg2-dev "
      "and build "
      "again)"};
}

#endif

}  // namespace flowplot
