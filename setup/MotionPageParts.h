#pragma once
// What the motion test pages share: their blue-on-white value fields, the dial of the electric
// angles, the end of a motion as the user is told of it, and the hold a running test keeps on the
// sheet.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "drive/MotionTest.h"

class wxPanel;

namespace controls {
class CStaticColor;
}  // namespace controls
namespace platform::ui {
class ControlHost;
}  // namespace platform::ui

namespace setup {

class CSetupPage;

// Blue text on white over the placeholder statics of a page.
class CValueFields {
  public:
    void Create(CSetupPage& page, std::initializer_list<int> ids);
    // Written only when it differs.
    void SetText(int id, const std::string& text);
    std::string Text(int id) const;

  private:
    std::map<int, controls::CStaticColor*> fields_;
};

// Where a dial's line of an electric angle ends: the angle in tenths of a degree taken as an
// unsigned 32-bit number, 0 up, growing clockwise, each coordinate rounded half away from zero.
std::pair<int, int> DialLineEnd(uint32_t angleTenths, int centreX, int centreY, int length);

// The electric angle dial: its background picture, the commanded angle in green and the sensor's
// in red, from the picture's centre.
class CAngleDial {
  public:
    static constexpr int kCentreX = 105, kCentreY = 96, kLength = 68;
    static constexpr int kWidth = 210, kHeight = 195;
    // Takes the place of the custom control `id` of the page.
    void Create(platform::ui::ControlHost& host, int id);
    void SetBackground(int resource);
    // Redraws only when an angle changed; true when it did.
    bool SetAngles(uint32_t sensorTenths, uint32_t commandedTenths);
    // Angles that can no longer be read: the face alone, never the last angles read.
    void Clear();
    int Background() const { return background_; }
    std::pair<uint32_t, uint32_t> Angles() const { return {sensor_, commanded_}; }

  private:
    void Paint();
    wxPanel* panel_ = nullptr;
    int background_ = 0;
    uint32_t sensor_ = 0, commanded_ = 0;
    bool drawn_ = false;
};

// A test that moves the motor holds the user on its page; closing the sheet stays possible (it
// stops the test).
void HoldSheetForMotion(CSetupPage& page, bool hold);

// Tells the user how a motion ended: the first line in the page's field (when the page stays),
// the failures in a report box; a page that goes (its sheet closed) tells all in a box.
void TellMotionEnd(CSetupPage& page, int field, const drive::CMotionStopReport& report, drive::MotionEnd how);

}  // namespace setup
