#include "platform/ui/WindowPicture.h"

#include <cstring>
#include <memory>
#include <system_error>

#include <gtk/gtk.h>
#include <wx/window.h>

namespace platform::ui {
namespace {

struct PictureSurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct PictureContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

}  // namespace

std::optional<WindowPicture> WindowPicture::Take(wxWindow* window) {
    if (window == nullptr) return std::nullopt;
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (widget == nullptr) return std::nullopt;
    // A message box of the toolkit is shown by the toolkit alone: its widget is mapped.
    if (!window->IsShownOnScreen() && !gtk_widget_get_mapped(widget)) return std::nullopt;
    window->Update();
    // A layout still pending is done first, as the next frame on the screen would do it. A window
    // whose new size the screen has not confirmed yet lays its children out in the size it has:
    // the toolkit draws nothing that still waits for its place.
    if (GtkWidget* top = gtk_widget_get_toplevel(widget); GTK_IS_CONTAINER(top)) {
        gtk_container_check_resize(GTK_CONTAINER(top));
        GtkAllocation place{};
        gtk_widget_get_allocation(top, &place);
        if (place.width > 1 && place.height > 1) gtk_widget_size_allocate(top, &place);
    }
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    if (width <= 1 || height <= 1) return std::nullopt;

    // The toolkit draws the widget and its children (our own painted windows included) into an
    // image of its own, not through the screen: a covered window still gives its whole picture.
    std::unique_ptr<cairo_surface_t, PictureSurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    {
        std::unique_ptr<cairo_t, PictureContextDeleter> context(cairo_create(surface.get()));
        // Parts the widget leaves unpainted come out white, not black.
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        gtk_widget_draw(widget, context.get());
    }
    cairo_surface_flush(surface.get());
    WindowPicture picture(width, height, cairo_image_surface_get_stride(surface.get()));
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    picture.pixels_.assign(data, data + static_cast<size_t>(picture.stride_) * height);
    return picture;
}

size_t WindowPicture::CountOf(uint32_t rgb) const {
    size_t count = 0;
    for (int y = 0; y < height_; ++y) {
        const unsigned char* row = pixels_.data() + static_cast<size_t>(y) * stride_;
        for (int x = 0; x < width_; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + static_cast<size_t>(x) * 4, sizeof pixel);
            count += (pixel & 0xFFFFFFu) == rgb;
        }
    }
    return count;
}

bool WindowPicture::Save(const std::filesystem::path& file) const {
    // The surface only lends the pixels to the writer.
    std::unique_ptr<cairo_surface_t, PictureSurfaceDeleter> surface(cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(pixels_.data()), CAIRO_FORMAT_RGB24, width_, height_, stride_));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

bool SaveWindowPicture(wxWindow* window, const std::filesystem::path& file) {
    const std::optional<WindowPicture> picture = WindowPicture::Take(window);
    return picture && picture->Save(file);
}

}  // namespace platform::ui
