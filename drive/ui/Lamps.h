#pragma once
// The indicator lamps of the program's windows (the main page's lights, the supply unit's
// diagnostic lamps): one set of pictures drawn by one function, so that every window shows the
// same lamp for the same state.

#include <memory>
#include <vector>

class wxBitmap;
class wxColour;

namespace drive::ui {

// The lamps, in the order of the pictures MakeLampBitmaps draws.
enum Lamp : int {
    kLampOff = 0,
    kLampGreen = 1,  // on
    kLampRed = 2,    // alarm
    kLampOrange = 3,
    kLampPale = 4,
    kLampBright = 5,
    kLampUnknown = 6,  // a state not known: a dark lamp with a question mark
    kLampCount = 7,
};

// The side of a lamp's picture, in pixels.
inline constexpr int kLampPictureSize = 13;

// One picture per lamp (indexed by Lamp), drawn over the window's background colour.
std::vector<std::unique_ptr<wxBitmap>> MakeLampBitmaps(const wxColour& background);

}  // namespace drive::ui
