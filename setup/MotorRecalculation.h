#pragma once
// What the classic motor page lends the motor parameters recalculation dialog, and the one call
// that opens that dialog.

#include <string>
#include <vector>

class wxWindow;

namespace drive {
class CMotor;
}  // namespace drive

namespace setup {

class CPS_DriveSetup;

// The page's lists as the dialog mirrors them: the motor entries (text and motor, hidden motors
// included) with the one chosen, the feedback sensor names and codes and the resolution names and
// values of the drive's description with the chosen ones, and the sensor text the page shows.
struct MotorPageLists {
    struct Entry {
        std::string text;
        const drive::CMotor* motor = nullptr;
    };
    std::vector<Entry> motors;
    int chosenMotor = -1;
    std::vector<std::string> sensorNames, sensorCodes;
    int chosenSensor = -1;
    std::vector<std::string> resolutionNames, resolutionValues;
    int chosenResolution = -1;
    std::string sensorText;
};

// Opens the recalculation dialog modally over the page (the drive's background reads are already
// paused); its result, or 0 when no dialog could be opened.
int OpenMotorRecalculation(wxWindow* page, CPS_DriveSetup* sheet, const MotorPageLists& lists);

}  // namespace setup
