/*
 * Draws the lamp pictures, one bitmap for each value below kLampCount in enum order, so that a
 * Lamp value is the index of its picture. Each is a filled circle with a dark rim over the
 * caller's background colour, which is painted in: a window with another background needs a set of
 * its own.
 */
#include "drive/ui/Lamps.h"

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/pen.h>

namespace drive::ui {
namespace {

constexpr int kLampSize = kLampPictureSize - 4;

wxColour LampColour(int lamp) {
    switch (lamp) {
        case kLampGreen:
            return wxColour(0, 160, 0);
        case kLampRed:
            return wxColour(220, 0, 0);
        case kLampOrange:
            return wxColour(255, 140, 0);
        case kLampPale:
            return wxColour(215, 215, 215);
        case kLampBright:
            return wxColour(120, 255, 120);
        case kLampUnknown:
            return wxColour(90, 90, 90);
        default:
            return wxColour(150, 150, 150);
    }
}

}  // namespace

std::vector<std::unique_ptr<wxBitmap>> MakeLampBitmaps(const wxColour& background) {
    std::vector<std::unique_ptr<wxBitmap>> bitmaps;
    for (int lamp = 0; lamp < kLampCount; ++lamp) {
        auto bitmap = std::make_unique<wxBitmap>(kLampPictureSize, kLampPictureSize);
        wxMemoryDC dc(*bitmap);
        dc.SetBackground(wxBrush(background));
        dc.Clear();
        dc.SetPen(wxPen(wxColour(60, 60, 60)));
        dc.SetBrush(wxBrush(LampColour(lamp)));
        // kLampSize is 13 - 4 = 9, so the circle is 11 pixels wide and leaves one pixel free on
        // each side.
        dc.DrawEllipse(1, 1, kLampSize + 2, kLampSize + 2);
        if (lamp == kLampUnknown) {
            dc.SetTextForeground(*wxWHITE);
            dc.SetFont(wxFont(6, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
            dc.DrawText("?", 4, 0);
        }
        // The bitmap has to leave the device context before it can be used elsewhere.
        dc.SelectObject(wxNullBitmap);
        bitmaps.push_back(std::move(bitmap));
    }
    return bitmaps;
}

}  // namespace drive::ui
