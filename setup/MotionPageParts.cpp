/*
 * Gives the motion test pages their shared parts. Value fields are laid over placeholder statics
 * and afterwards reached by control id. The dial keeps the last pair of angles and asks for a
 * repaint when something changed, so its setters never draw themselves. The two free functions
 * work through the page: one locks or releases its sheet around a motion, the other sends a stop
 * report to a field, a message box or both.
 */
#include "setup/MotionPageParts.h"

#include <cmath>
#include <numbers>

#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/pen.h>

#include "controls/StaticColor.h"
#include "drive/ui/DrivePage.h"
#include "platform/Prompt.h"
#include "platform/ui/Images.h"
#include "setup/DriveSetupSheet.h"
#include "setup/SetupPage.h"

namespace setup {

void CValueFields::Create(CSetupPage& page, std::initializer_list<int> ids) {
    for (int id : ids) {
        wxWindow* item = page.Item(id);
        if (item == nullptr) continue;
        auto* field = new controls::CStaticColor();
        if (!field->CreateOverItem(item->GetParent(), id, controls::CEditColor::kBlue, 0xFFFFFF)) {
            // A field that could not be created is freed here and never enters the map, which
            // holds plain pointers and deletes none of them.
            delete field;
            continue;
        }
        fields_[id] = field;
        page.AdoptControl(id, field);
    }
}

void CValueFields::SetText(int id, const std::string& text) {
    const auto it = fields_.find(id);
    if (it != fields_.end()) it->second->SetText(text);
}

// An unknown id reads as empty text, just like a field with nothing in it.
std::string CValueFields::Text(int id) const {
    const auto it = fields_.find(id);
    return it == fields_.end() ? std::string() : it->second->Text();
}

// 1800 tenths are half a turn, hence the division. With centre (105, 96) and length 68, an angle
// of 900 gives theta pi/2 and the end (173, 96), to the right; 1800 gives (105, 164), straight
// down, because y grows downwards on the screen and the cosine is subtracted.
std::pair<int, int> DialLineEnd(uint32_t angleTenths, int centreX, int centreY, int length) {
    const double theta = static_cast<double>(angleTenths) / 1800.0 * std::numbers::pi;
    const double x = centreX + std::sin(theta) * length;
    const double y = centreY - std::cos(theta) * length;
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

void CAngleDial::Create(platform::ui::ControlHost& host, int id) {
    panel_ = host.ItemAs<wxPanel>(id);
    if (panel_ == nullptr) return;
    // The picture's size, in the middle of the place the layout gave it.
    const wxRect place = panel_->GetRect();
    // A place 230 wide at x 10 puts the panel at 10 + (230 - 210) / 2 = 20.
    panel_->SetSize(place.x + (place.width - kWidth) / 2, place.y + (place.height - kHeight) / 2, kWidth,
                    kHeight);
    // The handler keeps this object's address, so the dial must stay where it is for as long as
    // the panel can paint.
    panel_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
}

void CAngleDial::SetBackground(int resource) {
    if (resource == background_) return;
    background_ = resource;
    if (panel_ != nullptr) panel_->Refresh();
}

bool CAngleDial::SetAngles(uint32_t sensorTenths, uint32_t commandedTenths) {
    // drawn_ is tested first so that a first pair of 0 and 0, equal to the initial fields, still
    // shows, and so that the same pair shows again after Clear().
    if (drawn_ && sensorTenths == sensor_ && commandedTenths == commanded_) return false;
    sensor_ = sensorTenths;
    commanded_ = commandedTenths;
    drawn_ = true;
    if (panel_ != nullptr) panel_->Refresh();
    return true;
}

void CAngleDial::Clear() {
    if (!drawn_) return;
    // Just the flag drops: Angles() still returns the last pair.
    drawn_ = false;
    if (panel_ != nullptr) panel_->Refresh();
}

void CAngleDial::Paint() {
    wxPaintDC dc(panel_);
    // The picture's backdrop is transparent: the page shows through.
    if (const wxBitmap bitmap = platform::ui::LoadImageResource(background_); bitmap.IsOk())
        dc.DrawBitmap(bitmap, 0, 0, true);
    if (!drawn_) return;
    auto line = [&](uint32_t angle, const wxColour& colour) {
        const auto [x, y] = DialLineEnd(angle, kCentreX, kCentreY, kLength);
        dc.SetPen(wxPen(colour, 2));
        dc.DrawLine(kCentreX, kCentreY, x, y);
    };
    // The sensor's line is drawn last, so red covers green when both angles agree.
    line(commanded_, wxColour(0, 128, 0));
    line(sensor_, wxColour(255, 0, 0));
}

void HoldSheetForMotion(CSetupPage& page, bool hold) {
    CPS_DriveSetup* sheet = page.SetupSheet();
    if (sheet == nullptr) return;
    // A change the user began meanwhile keeps the sheet on the page.
    if (!hold && page.Editing()) {
        sheet->SetEditing(true);
        return;
    }
    sheet->LockForMotion(hold);
}

void TellMotionEnd(CSetupPage& page, int field, const drive::CMotionStopReport& report,
                   drive::MotionEnd how) {
    if (report.idle || report.text.empty()) return;
    const bool going = how == drive::MotionEnd::Close || how == drive::MotionEnd::Destroy;
    // Without a carriage return find() gives npos, and substr() then takes the whole text.
    const size_t cut = report.text.find('\r');
    if (!going && page.IsCreated() && field != 0) page.SetItemText(field, report.text.substr(0, cut));
    // A page that stays and has no errors to report gets no box.
    if (going || !report.errors.empty())
        platform::Prompts().MessageBox(report.text, page.Title(),
                                       platform::MB_OK | (report.errors.empty() ? platform::MB_ICONINFORMATION
                                                                                : platform::MB_ICONWARNING));
}

}  // namespace setup
