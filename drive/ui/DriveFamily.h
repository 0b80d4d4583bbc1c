#pragma once
// The product families whose windows differ (the main page's layout, the options' pages).

namespace drive::ui {

enum class DriveFamily { Servo, Xul, Supply, Kwz };
constexpr int kXulFamilyCode = 10;

// The supply-unit and Kwz flags come first; then the Xul family by its device code.
constexpr DriveFamily FamilyOf(bool supplyUnit, bool kwz, int familyCode) {
    if (supplyUnit) return DriveFamily::Supply;
    if (kwz) return DriveFamily::Kwz;
    if (familyCode == kXulFamilyCode) return DriveFamily::Xul;
    return DriveFamily::Servo;
}

}  // namespace drive::ui
