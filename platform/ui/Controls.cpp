#include "platform/ui/Controls.h"

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ArrowSpin.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Images.h"
#include "platform/ui/TabCtrl.h"

namespace platform::ui {
namespace {

// Marks a tooltip FitText gave, so that it goes again once the text fits (and a tooltip of the
// window's own stays).
constexpr const char* kFitTipKey = "tunova-fit-tip";
// Marks a field whose text changes FitText follows.
constexpr const char* kWatchKey = "tunova-fit-watch";
// The space kept between a grown control and its neighbours, in pixels.
constexpr int kGap = 2;

Rect RectOf(const wxWindow* w) {
    const wxRect r = w->GetRect();
    return Rect::FromXYWH(r.x, r.y, r.width, r.height);
}

bool Overlaps(const Rect& a, const Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

GtkWidget* WidgetOf(wxWindow* control) {
    return static_cast<GtkWidget*>(control->GetHandle());
}

// The width a combo box takes beyond its text: the field's margins and the button.
int ComboChrome(GtkWidget* combo) {
    GtkWidget* entry = gtk_bin_get_child(GTK_BIN(combo));
    int least = 0;
    int natural = 0;
    if (entry == nullptr || !GTK_IS_ENTRY(entry)) {
        gtk_widget_get_preferred_width(combo, &least, &natural);
        return natural;
    }
    const int chars = gtk_entry_get_width_chars(GTK_ENTRY(entry));
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 0);
    gtk_widget_get_preferred_width(combo, &least, &natural);
    gtk_entry_set_width_chars(GTK_ENTRY(entry), chars);
    return natural;
}

// A button or list laid out smaller than the toolkit's padding allows gets narrower padding, so
// that its text has the room the layout meant for it (the toolkit otherwise lays its parts out in
// less than nothing and complains).
void Tighten(wxWindow* control, const wxSize& placed) {
    GtkWidget* widget = WidgetOf(control);
    if (widget == nullptr || !(GTK_IS_BUTTON(widget) || GTK_IS_COMBO_BOX(widget))) return;
    if (GTK_IS_CHECK_BUTTON(widget)) return;  // a check box or radio: its mark, not padding
    int least = 0;
    int natural = 0;
    int lowest = 0;
    int tall = 0;
    gtk_widget_get_preferred_width(widget, &least, &natural);
    gtk_widget_get_preferred_height(widget, &lowest, &tall);
    if (placed.x >= natural && placed.y >= lowest) return;
    static GtkCssProvider* const css = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            provider,
            "button.tunova-tight, combobox.tunova-tight button {"
            " padding: 0px 2px; min-width: 0px; min-height: 0px; }"
            "combobox.tunova-tight entry {"
            " padding-left: 3px; padding-right: 1px; min-width: 0px; min-height: 0px; }",
            -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return provider;
    }();
    (void)css;
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "tunova-tight");
}

// A label drawn as a display: its text in the middle of its height, a few pixels off the sides of
// its box (the box its background fills). A sunken one is a value field the user cannot type in:
// the toolkit draws no edge for a label, so it gets a frame of its own.
void ShowAsDisplay(GtkWidget* label, bool framed) {
    static GtkCssProvider* const css = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider,
                                        "label.tunova-display { padding: 0px 4px; }"
                                        "label.tunova-sunken { border: 1px solid alpha(black, 0.25); }",
                                        -1, nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return provider;
    }();
    (void)css;
    GtkStyleContext* context = gtk_widget_get_style_context(label);
    gtk_style_context_add_class(context, "tunova-display");
    if (framed) gtk_style_context_add_class(context, "tunova-sunken");
    gtk_label_set_yalign(GTK_LABEL(label), 0.5f);
}

// A field the user cannot type in shows no caret: a blinking caret says "type here".
void HideCaret(GtkWidget* widget) {
    if (widget == nullptr) return;
    if (GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
    if (widget != nullptr && GTK_IS_TEXT_VIEW(widget)) {
        gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(widget), FALSE);
        return;
    }
    if (widget == nullptr || !GTK_IS_ENTRY(widget)) return;
    static GtkCssProvider* const css = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, "entry.tunova-read-only { caret-color: transparent; }", -1,
                                        nullptr);
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        return provider;
    }();
    (void)css;
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), "tunova-read-only");
}

// A field's text as wide as the field shows it, and the room the field has for it.
int FieldTextWidth(wxTextCtrl* edit, const wxString& value) {
    GtkWidget* widget = WidgetOf(edit);
    if (widget != nullptr && GTK_IS_ENTRY(widget) && gtk_widget_get_realized(widget)) {
        int width = 0;
        pango_layout_get_pixel_size(gtk_entry_get_layout(GTK_ENTRY(widget)), &width, nullptr);
        return width;
    }
    return edit->GetTextExtent(value).x;
}

int FieldRoom(wxTextCtrl* edit) {
    GtkWidget* widget = WidgetOf(edit);
    if (widget != nullptr && GTK_IS_ENTRY(widget) && gtk_widget_get_realized(widget)) {
        GdkRectangle area{};
        gtk_entry_get_text_area(GTK_ENTRY(widget), &area);
        if (area.width > 1) return area.width;
    }
    const int margins = 12;
    return edit->GetClientSize().x - margins;
}

// The field's tooltip follows its text, set through the window layer or not.
void WatchFieldText(wxTextCtrl* edit) {
    GtkWidget* widget = WidgetOf(edit);
    if (widget == nullptr || !GTK_IS_ENTRY(widget) ||
        g_object_get_data(G_OBJECT(widget), kWatchKey) != nullptr)
        return;
    g_object_set_data(G_OBJECT(widget), kWatchKey, GINT_TO_POINTER(1));
    g_signal_connect_after(
        widget, "changed",
        G_CALLBACK(+[](GtkEditable*, gpointer control) { FitText(static_cast<wxWindow*>(control)); }), edit);
}

// The size the toolkit needs for the control's whole text; nothing for controls without one.
std::optional<wxSize> Needed(wxWindow* control) {
    GtkWidget* widget = WidgetOf(control);
    if (widget == nullptr) return std::nullopt;
    if (auto* combo = dynamic_cast<wxComboBox*>(control)) {
        int widest = 0;
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            widest = std::max(widest, combo->GetTextExtent(combo->GetString(i)).x);
        if (!combo->HasFlag(wxCB_READONLY))
            widest = std::max(widest, combo->GetTextExtent(combo->GetValue()).x);
        GtkRequisition least{};
        gtk_widget_get_preferred_size(widget, &least, nullptr);
        const int chrome = ComboChrome(widget);
        return wxSize(combo->HasFlag(wxCB_READONLY) ? chrome : chrome + widest, least.height);
    }
    const bool labelled =
        dynamic_cast<wxStaticText*>(control) != nullptr || dynamic_cast<wxCheckBox*>(control) != nullptr ||
        dynamic_cast<wxRadioButton*>(control) != nullptr || dynamic_cast<wxButton*>(control) != nullptr;
    if (!labelled || control->GetLabel().empty()) return std::nullopt;
    GtkRequisition least{};
    GtkRequisition natural{};
    gtk_widget_get_preferred_size(widget, &least, &natural);
    // A label's natural width is its whole text, "..." or not; a button's least height its frame.
    return wxSize(natural.width,
                  dynamic_cast<wxStaticText*>(control) != nullptr ? natural.height : least.height);
}

// The height a label's text takes wrapped at word ends to lines of at most `width` pixels, in the
// label's font; nothing when one of its words alone is wider (it would be broken inside).
std::optional<int> WrappedHeight(GtkWidget* label, int width) {
    if (width <= 0) return std::nullopt;
    const std::string text = gtk_label_get_text(GTK_LABEL(label));
    PangoLayout* layout = gtk_widget_create_pango_layout(label, nullptr);
    bool fits = true;
    size_t start = 0;
    while (fits && start < text.size()) {
        const size_t end = std::min(text.find_first_of(" \n", start), text.size());
        if (end > start) {
            pango_layout_set_text(layout, text.data() + start, static_cast<int>(end - start));
            int wide = 0;
            pango_layout_get_pixel_size(layout, &wide, nullptr);
            fits = wide <= width;
        }
        start = end + 1;
    }
    int tall = 0;
    if (fits) {
        pango_layout_set_text(layout, text.c_str(), -1);
        pango_layout_set_width(layout, width * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        pango_layout_get_pixel_size(layout, nullptr, &tall);
    }
    g_object_unref(layout);
    if (!fits) return std::nullopt;
    return tall;
}

// The room a control may take: its window's client area, inside the group box that frames it, off
// every other control beside it.
struct Room {
    Rect bounds;
    std::vector<Rect> others;
};

Room RoomOf(wxWindow* control) {
    wxWindow* parent = control->GetParent();
    const Rect own = RectOf(control);
    Room room;
    const wxSize client = parent->GetClientSize();
    room.bounds = Rect::FromXYWH(0, 0, client.x, client.y);
    for (wxWindow* sibling : parent->GetChildren()) {
        if (sibling == control || sibling->IsTopLevel()) continue;
        const Rect other = RectOf(sibling);
        if (dynamic_cast<wxStaticBox*>(sibling) != nullptr && other.Contains(own)) {
            // Inside its frame: clear of the frame's lines and title.
            // A frame without a title keeps only its lines.
            const int title = sibling->GetLabel().empty() ? kGap * 2 : sibling->GetCharHeight();
            room.bounds.left = std::max(room.bounds.left, other.left + kGap * 2);
            room.bounds.top = std::max(room.bounds.top, other.top + title);
            room.bounds.right = std::min(room.bounds.right, other.right - kGap * 2);
            room.bounds.bottom = std::min(room.bounds.bottom, other.bottom - kGap * 2);
            continue;
        }
        // A control laid over this one (one of two shown in turns) is no neighbour.
        if (Overlaps(other, own)) continue;
        room.others.push_back(other);
    }
    return room;
}

// How far the rectangle's side may move out: up to `wanted`, to the room's edge and short of the
// neighbours that face that side.
int Reach(const Rect& r, const Room& room, int wanted, bool horizontal, bool forward) {
    if (wanted <= 0) return 0;
    int limit = horizontal ? (forward ? room.bounds.right - r.right : r.left - room.bounds.left)
                           : (forward ? room.bounds.bottom - r.bottom : r.top - room.bounds.top);
    for (const Rect& o : room.others) {
        const bool facing =
            horizontal ? (o.top < r.bottom && r.top < o.bottom) : (o.left < r.right && r.left < o.right);
        if (!facing) continue;
        const int gap = horizontal ? (forward ? o.left - r.right : r.left - o.right)
                                   : (forward ? o.top - r.bottom : r.top - o.bottom);
        if (gap >= 0) limit = std::min(limit, gap - kGap);
    }
    return std::clamp(limit, 0, wanted);
}

void SetFitTip(wxWindow* control, const wxString& text) {
    GtkWidget* widget = WidgetOf(control);
    const bool ours = widget != nullptr && g_object_get_data(G_OBJECT(widget), kFitTipKey) != nullptr;
    if (text.empty()) {
        if (ours) {
            control->UnsetToolTip();
            g_object_set_data(G_OBJECT(widget), kFitTipKey, nullptr);
        }
        return;
    }
    if (!ours && control->GetToolTip() != nullptr) return;  // the window's own tooltip stays
    if (control->GetToolTipText() != text) control->SetToolTip(text);
    if (widget != nullptr) g_object_set_data(G_OBJECT(widget), kFitTipKey, GINT_TO_POINTER(1));
}

}  // namespace

wxWindow* CreateControl(wxWindow* parent, const ControlSpec& spec) {
    wxPoint pos = wxDefaultPosition;
    wxSize size = wxDefaultSize;
    if (spec.rect) {
        pos = parent->ConvertDialogToPixels(wxPoint(spec.rect->x, spec.rect->y));
        size = parent->ConvertDialogToPixels(wxSize(spec.rect->cx, spec.rect->cy));
    }
    const wxString caption = wxString::FromUTF8(spec.caption);
    const unsigned s = spec.style;
    const long border = (s & style::Sunken) ? wxBORDER_SUNKEN : (s & style::Border) ? wxBORDER_SIMPLE : 0;
    const int id = spec.id;
    wxWindow* w = nullptr;
    switch (spec.kind) {
        case ControlKind::Static: {
            long align = (s & style::Center)  ? wxALIGN_CENTRE_HORIZONTAL
                         : (s & style::Right) ? wxALIGN_RIGHT
                                              : 0;
            w = new wxStaticText(parent, id, caption, pos, size,
                                 align | border | (spec.rect ? wxST_NO_AUTORESIZE : 0) |
                                     ((s & style::Ellipsis) ? wxST_ELLIPSIZE_END : 0));
            if (GtkWidget* label = WidgetOf(w);
                (s & (style::Display | style::Sunken)) && label != nullptr && GTK_IS_LABEL(label))
                ShowAsDisplay(label, (s & style::Sunken) != 0);
            break;
        }
        case ControlKind::GroupBox:
            w = new wxStaticBox(parent, id, caption, pos, size);
            break;
        case ControlKind::Edit: {
            long flags = border;
            if (s & style::ReadOnly) flags |= wxTE_READONLY;
            if (s & style::Multiline) flags |= wxTE_MULTILINE;
            if (s & style::Password) flags |= wxTE_PASSWORD;
            if (s & style::Center) flags |= wxTE_CENTRE;
            if (s & style::Right) flags |= wxTE_RIGHT;
            w = new wxTextCtrl(parent, id, caption, pos, size, flags);
            // A field that only shows looks it: on the dialog's face, not white like one to type in.
            if (s & style::ReadOnly) {
                w->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
                HideCaret(WidgetOf(w));
            }
            break;
        }
        case ControlKind::Button:
        case ControlKind::DefaultButton: {
            auto* button = new wxButton(parent, id, caption, pos, size);
            if (spec.kind == ControlKind::DefaultButton) button->SetDefault();
            w = button;
            break;
        }
        case ControlKind::Check:
            w = new wxCheckBox(parent, id, caption, pos, size,
                               (s & style::ThreeState) ? wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER : 0);
            break;
        case ControlKind::Radio:
            w = new wxRadioButton(parent, id, caption, pos, size, (s & style::Group) ? wxRB_GROUP : 0);
            break;
        case ControlKind::Combo: {
            long flags = wxCB_DROPDOWN;
            if (s & style::DropList) flags = wxCB_READONLY;
            if (s & style::Sort) flags |= wxCB_SORT;
            // A combo's height in a dialog's layout is that of its dropped list: the box itself is
            // one line, as tall as the toolkit makes it.
            w = new wxComboBox(parent, id, (s & style::DropList) ? wxString() : caption, pos,
                               wxSize(size.x, wxDefaultCoord), 0, nullptr, flags);
            break;
        }
        case ControlKind::ListBox:
            w = new wxListBox(parent, id, pos, size, 0, nullptr,
                              ((s & style::Sort) ? wxLB_SORT : 0) | border);
            break;
        case ControlKind::ListView:
            w = new wxListCtrl(parent, id, pos, size,
                               wxLC_REPORT | ((s & style::SingleSel) ? wxLC_SINGLE_SEL : 0) | border);
            break;
        case ControlKind::Tree:
            w = new wxTreeCtrl(parent, id, pos, size, wxTR_DEFAULT_STYLE | border);
            break;
        case ControlKind::Tab: {
            auto* tab = new TabCtrl();
            tab->Create(parent, id, pos, size);
            w = tab;
            break;
        }
        case ControlKind::Spin: {
            if (s & style::Vertical) {
                // Arrows stacked as the layout has them: the toolkit's own lies them side by side.
                w = new ArrowSpin(parent, id, pos, size);
                break;
            }
            auto* spin = new wxSpinButton(parent, id, pos, size, wxSP_HORIZONTAL);
            // GTK draws a horizontal spin button as its value with two buttons beside it, the
            // value in a field as narrow as the toolkit can make it: the digits are squeezed
            // against the buttons. The field gets room for a few digits, centred, and the control
            // at least the width that needs.
            auto* widget = static_cast<GtkWidget*>(spin->GetHandle());
            if (widget != nullptr && GTK_IS_ENTRY(widget)) {
                gtk_entry_set_width_chars(GTK_ENTRY(widget), 3);
                gtk_entry_set_alignment(GTK_ENTRY(widget), 0.5f);
                // Nor lower than the toolkit draws it: it would lay its parts out in less than nothing.
                int least = 0, natural = 0, lowest = 0, tall = 0;
                gtk_widget_get_preferred_width(widget, &least, &natural);
                gtk_widget_get_preferred_height(widget, &lowest, &tall);
                if (size.x < least || size.y < lowest)
                    spin->SetSize(wxSize(std::max(size.x, least), std::max(size.y, lowest)));
                spin->SetMinSize(wxSize(least, lowest));
            }
            w = spin;
            break;
        }
        case ControlKind::Slider:
            w = new wxSlider(parent, id, 0, 0, 100, pos, size,
                             (s & style::Vertical) ? wxSL_VERTICAL : wxSL_HORIZONTAL);
            break;
        case ControlKind::Progress:
            w = new wxGauge(parent, id, 100, pos, size,
                            (s & style::Vertical) ? wxGA_VERTICAL : wxGA_HORIZONTAL);
            break;
        case ControlKind::Picture: {
            wxBitmap picture;
            if (!spec.caption.empty()) picture = LoadImageResource(std::atoi(spec.caption.c_str()));
            w = new wxStaticBitmap(parent, id, picture.IsOk() ? picture : wxBitmap(1, 1), pos, size, border);
            break;
        }
        case ControlKind::Custom:
            w = new wxPanel(parent, id, pos, size, border);
            break;
    }
    if (w == nullptr) return nullptr;
    if (spec.rect) Tighten(w, size);
    if (s & style::Disabled) w->Enable(false);
    if (s & style::Hidden) w->Show(false);
    return w;
}

void FitText(wxWindow* control) {
    if (control == nullptr || control->GetParent() == nullptr || control->IsTopLevel()) return;
    if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
        // A field keeps its place: a value wider than it is told whole in the tooltip, whoever
        // puts the value in.
        if (edit->IsMultiLine()) return;
        WatchFieldText(edit);
        const wxString value = edit->GetValue();
        SetFitTip(control, FieldTextWidth(edit, value) > FieldRoom(edit) ? value : wxString());
        return;
    }
    const std::optional<wxSize> needed = Needed(control);
    if (!needed) {
        SetFitTip(control, wxString());
        return;
    }
    Rect r = RectOf(control);
    const Room room = RoomOf(control);
    // Wider first, towards the side the text is aligned to; then taller, on both sides alike.
    const int wider = needed->x - r.Width();
    if (wider > 0) {
        const long style = control->GetWindowStyle();
        if (dynamic_cast<wxStaticText*>(control) != nullptr && (style & wxALIGN_RIGHT)) {
            r.left -= Reach(r, room, wider, true, false);
        } else if (dynamic_cast<wxStaticText*>(control) != nullptr && (style & wxALIGN_CENTRE_HORIZONTAL)) {
            const int right = Reach(r, room, wider - wider / 2, true, true);
            const int left = Reach(r, room, wider - right, true, false);
            r.right += right;
            r.left -= left;
            r.right += Reach(r, room, wider - right - left, true, true);
        } else {
            // Left-aligned texts stay where their column starts.
            r.right += Reach(r, room, wider, true, true);
        }
    }
    const auto growTaller = [&](Rect at, int tall) {
        const int taller = tall - at.Height();
        if (taller > 0) {
            const int down = Reach(at, room, taller - taller / 2, false, true);
            at.bottom += down;
            at.top -= Reach(at, room, taller - down, false, false);
            at.bottom += Reach(at, room, tall - at.Height(), false, true);
        }
        return at;
    };
    GtkWidget* const widget = WidgetOf(control);
    const bool label = dynamic_cast<wxStaticText*>(control) != nullptr && GTK_IS_LABEL(widget);
    // A text still too wide for its row goes on to further lines where the room above and below
    // holds them, rather than ending in "...".
    std::optional<int> wrapped;
    if (label && r.Width() < needed->x) {
        wrapped = WrappedHeight(widget, r.Width());
        if (wrapped && growTaller(r, *wrapped).Height() < *wrapped) wrapped.reset();
    }
    r = growTaller(r, wrapped ? std::max(needed->y, *wrapped) : needed->y);
    if (r != RectOf(control)) control->SetSize(r.left, r.top, r.Width(), r.Height());
    if (wrapped) {
        gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_NONE);
        gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD);
    }
    const bool cut = r.Width() < needed->x && !wrapped;
    wxString whole;
    if (cut) {
        if (auto* combo = dynamic_cast<wxComboBox*>(control))
            whole = combo->GetValue();
        else
            whole = dynamic_cast<wxControl*>(control) != nullptr
                        ? static_cast<wxControl*>(control)->GetLabelText()
                        : control->GetLabel();
        if (label) gtk_label_set_ellipsize(GTK_LABEL(widget), PANGO_ELLIPSIZE_END);
    }
    SetFitTip(control, whole);
}

void DropFocus(wxWindow* window) {
    if (window == nullptr) return;
    GtkWidget* widget = window->GetHandle();
    GtkWidget* top = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
    if (top != nullptr && GTK_IS_WINDOW(top)) gtk_window_set_focus(GTK_WINDOW(top), nullptr);
}

void KeepScrollBarsInView(wxWindow* window) {
    GtkWidget* widget = window != nullptr ? window->GetHandle() : nullptr;
    if (widget != nullptr && GTK_IS_SCROLLED_WINDOW(widget))
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
}

}  // namespace platform::ui
