#include "platform/ui/WindowPicture.h"

#include <memory>
#include <system_error>

#include <gtk/gtk.h>
#include <wx/window.h>

namespace platform::ui {
namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

}  // namespace

bool SaveWindowPicture(wxWindow* window, const std::filesystem::path& file) {
    if (window == nullptr) return false;
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (widget == nullptr) return false;
    // A message box of the toolkit is shown by the toolkit alone: its widget is mapped.
    if (!window->IsShownOnScreen() && !gtk_widget_get_mapped(widget)) return false;
    // A widget hidden itself or under a hidden parent gets no place, and the toolkit refuses to draw
    // a widget without one.
    if (!gtk_widget_is_visible(widget)) return false;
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
    // A child that asked for a new place since its top was laid out takes the one it has.
    if (gtk_widget_get_parent(widget) != nullptr) {
        GtkAllocation own{};
        gtk_widget_get_allocation(widget, &own);
        if (own.width > 1 && own.height > 1) gtk_widget_size_allocate(widget, &own);
    }
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    if (width <= 1 || height <= 1) return false;

    // The toolkit draws the widget and its children (our own painted windows included) into an
    // image of its own, not through the screen: a covered window still gives its whole picture.
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return false;
    {
        std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
        // Parts the widget leaves unpainted come out white, not black.
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        gtk_widget_draw(widget, context.get());
    }
    cairo_surface_flush(surface.get());
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    return cairo_surface_write_to_png(surface.get(), file.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace platform::ui
