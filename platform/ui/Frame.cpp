/*
 * Builds a wx frame's menus, tool bar and status bar from plain lists and turns their events into
 * calls of handlers kept by command id. A command id that does not fit wx's menu id range is
 * swapped for a generated one when a menu, tool or key first uses it, and swapped back when the
 * event arrives. Menus, tools, panes and keys need the window from Create and do nothing before
 * it, while handlers may be registered at any time. State changes and queries only look ids up and
 * go to whichever of the menu bar and tool bar holds the item.
 */
#include "platform/ui/Frame.h"

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include <wx/accel.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "platform/ui/Images.h"

namespace platform::ui {
namespace {

// A function key of the frame with the wx id of the command it chooses.
struct KeyCommand {
    wxFrame* frame;
    guint keyval;
    // Already passed through WxId, so OnWxCommand can turn it back into the command.
    int wxId;
};

// The frame's accelerators are asked by the control that has the focus; with none focused (a
// page that dropped it) the key reaches only the window itself, whose toolkit handler takes every
// key, so the command is chosen here, before it.
gboolean OnUnfocusedKey(GtkWidget* widget, GdkEvent* event, gpointer data) {
    const auto* key = static_cast<const KeyCommand*>(data);
    // With a control focused the key is left to the accelerator table. The mask drops lock keys
    // from the state: F5 with Num Lock on still counts, Ctrl+F5 does not.
    if (event->type != GDK_KEY_PRESS || gtk_window_get_focus(GTK_WINDOW(widget)) != nullptr ||
        event->key.keyval != key->keyval || (event->key.state & gtk_accelerator_get_default_mod_mask()) != 0)
        return FALSE;
    wxCommandEvent command(wxEVT_MENU, key->wxId);
    command.SetEventObject(key->frame);
    key->frame->HandleWindowEvent(command);
    // Ends the event here even when no handler took the command, so the window's own key handling
    // never sees the key.
    return TRUE;
}

// Recurses through the children. Children are tested before the id, so an item with children is a
// sub-menu even with id 0, and its own id goes unused. The menu returned belongs to the menu or
// bar it is appended to.
wxMenu* BuildMenu(const std::vector<MenuSpec>& items, const std::function<int(int)>& wxId) {
    auto* menu = new wxMenu;
    for (const MenuSpec& item : items) {
        if (!item.children.empty()) {
            menu->AppendSubMenu(BuildMenu(item.children, wxId), wxString::FromUTF8(item.caption));
        } else if (item.id == 0) {
            menu->AppendSeparator();
        } else {
            menu->Append(wxId(item.id), wxString::FromUTF8(item.caption), wxString(),
                         item.checkable ? wxITEM_CHECK : wxITEM_NORMAL);
        }
    }
    return menu;
}

}  // namespace

// A second call on a living frame succeeds without applying the new title, size or parent. The
// frame is not shown here.
bool Frame::Create(const std::string& title, int width, int height, wxWindow* parent) {
    if (IsAlive()) return true;
    auto* frame =
        new wxFrame(parent, wxID_ANY, wxString::FromUTF8(title), wxDefaultPosition, wxSize(width, height));
    Attach(frame);
    frame->Bind(wxEVT_MENU, &Frame::OnWxCommand, this);
    frame->Bind(wxEVT_TOOL, &Frame::OnWxCommand, this);
    return true;
}

// The downcast holds because Create attaches a wxFrame; the methods here check IsAlive before
// using the result.
wxFrame* Frame::GetFrame() const {
    return static_cast<wxFrame*>(Wx());
}

// Of a top entry only the caption and children count. The new items start enabled and unchecked,
// whatever state the former bar had.
void Frame::SetMenus(const std::vector<MenuSpec>& menus) {
    if (!IsAlive()) return;
    auto* bar = new wxMenuBar;
    auto wxId = [this](int command) { return WxId(command); };
    for (const MenuSpec& top : menus)
        bar->Append(BuildMenu(top.children, wxId), wxString::FromUTF8(top.caption));
    GetFrame()->SetMenuBar(bar);
}

void Frame::SetToolBar(const std::vector<ToolSpec>& tools) {
    if (!IsAlive()) return;
    wxToolBar* bar = GetFrame()->GetToolBar();
    if (bar == nullptr) bar = GetFrame()->CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
    // An existing bar is emptied and refilled, so the list given is the whole content, not an
    // addition.
    bar->ClearTools();
    for (const ToolSpec& tool : tools) {
        if (tool.id == 0) {
            bar->AddSeparator();
            continue;
        }
        wxBitmap picture = LoadImageResource(tool.imageId);
        // A missing picture must not cost the command its tool, so a blank of 16 by 16 stands in.
        if (!picture.IsOk()) picture = wxBitmap(16, 16);
        bar->AddTool(WxId(tool.id), wxString::FromUTF8(tool.tip), picture, wxString::FromUTF8(tool.tip),
                     tool.checkable ? wxITEM_CHECK : wxITEM_NORMAL);
    }
    // wx lays out and shows added tools only after this call.
    bar->Realize();
}

// One pane per width; an empty list changes nothing. Negative widths share what the fixed ones
// leave, in proportion: with 200, -1, -2 the third pane gets twice the second.
void Frame::SetStatusPanes(const std::vector<int>& widths) {
    if (!IsAlive() || widths.empty()) return;
    wxStatusBar* bar = GetFrame()->GetStatusBar();
    if (bar == nullptr) bar = GetFrame()->CreateStatusBar(static_cast<int>(widths.size()));
    bar->SetFieldsCount(static_cast<int>(widths.size()), widths.data());
}

void Frame::SetStatusText(int pane, const std::string& text) {
    wxStatusBar* bar = IsAlive() ? GetFrame()->GetStatusBar() : nullptr;
    if (bar == nullptr || pane < 0 || pane >= bar->GetFieldsCount()) return;
    const wxString value = wxString::FromUTF8(text);
    // A pane of fixed width grows to show its text whole (the widths are those of a smaller font).
    const int width = bar->GetStatusWidth(pane);
    // Text, both borders and 8 pixels to spare: a text of 70 with a border of 2 needs 70 + 4 + 8 =
    // 82, so a pane of 60 becomes 82. It does not shrink again for a shorter text.
    const int needed = bar->GetTextExtent(value).x + 2 * bar->GetBorderX() + 8;
    if (width > 0 && needed > width) {
        std::vector<int> widths(static_cast<size_t>(bar->GetFieldsCount()));
        // wx takes the widths only as a full set, so the other panes are passed back unchanged,
        // negative ones included.
        for (int i = 0; i < bar->GetFieldsCount(); ++i)
            widths[static_cast<size_t>(i)] = bar->GetStatusWidth(i);
        widths[static_cast<size_t>(pane)] = needed;
        bar->SetStatusWidths(static_cast<int>(widths.size()), widths.data());
    }
    GetFrame()->SetStatusText(value, pane);
}

std::string Frame::GetStatusText(int pane) const {
    wxStatusBar* bar = IsAlive() ? GetFrame()->GetStatusBar() : nullptr;
    if (bar == nullptr || pane < 0 || pane >= bar->GetFieldsCount()) return {};
    return bar->GetStatusText(pane).utf8_string();
}

// Replaces an earlier handler of the same id. An empty function counts as none, see Command.
void Frame::OnCommand(int id, std::function<void()> handler) {
    commands_[id] = std::move(handler);
}

// Ids from 1 to 0x7FFE pass unchanged. Others get a generated id once, kept in both maps: for
// 40000 and a new id N, toWx_ maps 40000 to N and fromWx_ maps N to 40000. The menu item, tool and
// key of one command therefore share one id.
int Frame::WxId(int command) {
    if (command > 0 && command < 0x7FFF) return command;
    auto it = toWx_.find(command);
    if (it != toWx_.end()) return it->second;
    const int id = wxWindow::NewControlId();
    toWx_[command] = id;
    fromWx_[id] = command;
    return id;
}

void Frame::SetKeyCommand(int keyCode, int command) {
    if (!IsAlive()) return;
    wxAcceleratorEntry entry(wxACCEL_NORMAL, keyCode, WxId(command));
    GetFrame()->SetAcceleratorTable(wxAcceleratorTable(1, &entry));
    // Only function keys get the second route for an unfocused window. Both toolkits number F1 to
    // F24 in sequence, so WXK_F5, four after WXK_F1, becomes GDK_KEY_F1 + 4, which is GDK_KEY_F5.
    if (keyCode < WXK_F1 || keyCode > WXK_F24) return;
    auto* widget = static_cast<GtkWidget*>(GetFrame()->GetHandle());
    if (widget == nullptr || !GTK_IS_WINDOW(widget)) return;
    auto* key =
        new KeyCommand{GetFrame(), static_cast<guint>(GDK_KEY_F1 + (keyCode - WXK_F1)), WxId(command)};
    // The signal connection owns the KeyCommand and deletes it when it ends, at the latest with
    // the widget.
    g_signal_connect_data(
        widget, "event", G_CALLBACK(OnUnfocusedKey), key,
        [](gpointer data, GClosure*) { delete static_cast<KeyCommand*>(data); }, GConnectFlags{});
}

// Unlike WxId it makes no new id, so asking about a command leaves the maps alone. An id in the
// direct range comes back even if no item carries it, hence the callers' own searches of the bars.
int Frame::WxIdIfKnown(int command) const {
    if (command > 0 && command < 0x7FFF) return command;
    auto it = toWx_.find(command);
    return it == toWx_.end() ? wxID_NONE : it->second;
}

// Menu item and tool are set independently. Nothing is remembered for bars built later, so call
// this after SetMenus and SetToolBar.
void Frame::EnableCommand(int command, bool enable) {
    const int id = WxIdIfKnown(command);
    if (!IsAlive() || id == wxID_NONE) return;
    if (wxMenuBar* bar = GetFrame()->GetMenuBar(); bar != nullptr && bar->FindItem(id) != nullptr)
        bar->Enable(id, enable);
    if (wxToolBar* tools = GetFrame()->GetToolBar(); tools != nullptr && tools->FindById(id) != nullptr)
        tools->EnableTool(id, enable);
}

void Frame::CheckCommand(int command, bool check) {
    const int id = WxIdIfKnown(command);
    if (!IsAlive() || id == wxID_NONE) return;
    if (wxMenuBar* bar = GetFrame()->GetMenuBar(); bar != nullptr) {
        if (wxMenuItem* item = bar->FindItem(id); item != nullptr && item->IsCheckable()) item->Check(check);
    }
    if (wxToolBar* tools = GetFrame()->GetToolBar(); tools != nullptr && tools->FindById(id) != nullptr)
        tools->ToggleTool(id, check);
}

// A checkable menu item decides; the tool is asked only where there is none.
bool Frame::IsCommandChecked(int command) const {
    const int id = WxIdIfKnown(command);
    if (!IsAlive() || id == wxID_NONE) return false;
    if (wxMenuBar* bar = GetFrame()->GetMenuBar(); bar != nullptr) {
        if (wxMenuItem* item = bar->FindItem(id); item != nullptr && item->IsCheckable())
            return item->IsChecked();
    }
    if (wxToolBar* tools = GetFrame()->GetToolBar(); tools != nullptr && tools->FindById(id) != nullptr)
        return tools->GetToolState(id);
    return false;
}

bool Frame::IsCommandEnabled(int command) const {
    const int id = WxIdIfKnown(command);
    if (!IsAlive() || id == wxID_NONE) return false;
    if (wxMenuBar* bar = GetFrame()->GetMenuBar(); bar != nullptr && bar->FindItem(id) != nullptr)
        return bar->IsEnabled(id);
    if (wxToolBar* tools = GetFrame()->GetToolBar(); tools != nullptr && tools->FindById(id) != nullptr)
        return tools->GetToolEnabled(id);
    return false;
}

// Takes the command id, not the wx id. False means that no handler is set, which OnWxCommand uses
// to pass the event on.
bool Frame::Command(int id) {
    auto it = commands_.find(id);
    if (it == commands_.end() || !it->second) return false;
    it->second();
    return true;
}

void Frame::OnWxCommand(wxCommandEvent& event) {
    // An id missing from fromWx_ is one WxId let through unchanged, so it is the command itself.
    auto it = fromWx_.find(event.GetId());
    if (!Command(it != fromWx_.end() ? it->second : event.GetId())) event.Skip();
}

}  // namespace platform::ui
