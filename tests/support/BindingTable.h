#pragma once
// The binding-table test of a drive page, against the simulated drive: for every row of the
// page's table the drive's value appears in the control, what the user types (picks, ticks)
// reaches the drive, and a variable the drive lacks hides its controls (or shows "nonexistent").

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include "drive/Qd.h"
#include "drive/UnitConversion.h"
#include "drive/WriteRule.h"
#include "drive/ui/DrivePage.h"
#include "tools/drivesim/SimDriveModel.h"

namespace windowtest {

// The user's hands on a control, as the toolkit tells the window.
inline void UserTypes(platform::ui::ControlHost& host, int id, const std::string& text) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(host.Item(id))) edit->SetValue(wxString::FromUTF8(text));
}
inline void UserPicks(platform::ui::ControlHost& host, int id, int index) {
    auto* combo = dynamic_cast<wxComboBox*>(host.Item(id));
    if (combo == nullptr) return;
    combo->SetSelection(index);
    wxCommandEvent event(wxEVT_COMBOBOX, id);
    event.SetEventObject(combo);
    event.SetInt(index);
    combo->GetEventHandler()->ProcessEvent(event);
}

inline std::string ShownText(drive::CQd& qd, const drive::ui::Binding& b, int64_t value, bool isSigned) {
    if (b.quantity == drive::ui::Binding::kRaw && b.decimals >= 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", b.decimals, static_cast<double>(value) * b.scale);
        return text;
    }
    if (b.quantity == drive::ui::Binding::kRaw) return std::to_string(value);
    std::string text;
    qd.Units().ToUserUnits(drive::ui::UnitIndex(b.quantity), static_cast<uint32_t>(value), &text, isSigned);
    return text;
}

// A row's values where the page's own rules want others than the table's (a negative limit below
// the positive one, a level shown in volts): the drive's value first, then the one the user types,
// and the text the drive's value shows as when the row formats it its own way.
struct RowValues {
    int64_t before = 0, typed = 0;
    std::optional<std::string> shown;
    // The page's layout leaves the row out now (another drive value chose it): its controls are
    // hidden and the test of its values belongs where that value is set.
    bool leftOut = false;
};
using RowValuesOf = std::function<std::optional<RowValues>(const drive::ui::Binding&, size_t row)>;

// The window must show (its sheet or dialog up); `write` presses the Write the user would press.
// Page: a window of the kit (a DrivePage, DriveDialog or DrivePanel).
template <class Page, class Write>
void ExpectBindingTableHolds(Page& page, drive::CQd& qd, drivesim::SimDriveModel& model, Write write,
                             const RowValuesOf& valuesOf = {}) {
    using drive::ui::BindingKind;
    const auto& rows = page.Bindings();
    for (size_t i = 0; i < rows.size(); ++i) {
        const drive::ui::Binding& b = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + b.variable);
        if (!page.Present(i)) {
            if (b.control == 0) continue;
            if (b.optional) {
                EXPECT_FALSE(page.IsItemShown(b.control));
                for (int id : b.HiddenWith()) EXPECT_FALSE(page.IsItemShown(id)) << id;
            } else {
                EXPECT_TRUE(page.IsItemShown(b.control));
                EXPECT_EQ(page.GetItemText(b.control), drive::kNonexistentText);
            }
            continue;
        }
        if (b.control == 0) {
            // A cell of the page's own: the drive's value is in it.
            ASSERT_TRUE(model.Set(b.variable, 11 + static_cast<int64_t>(i)));
            page.ReadAll();
            EXPECT_EQ(page.Reading(i).status, drive::kCellValid);
            // A value the drive works out itself (a measured position) is the drive's, not the one set.
            const std::optional<int64_t> held = model.ReadValue(b.variable);
            ASSERT_TRUE(held.has_value());
            EXPECT_EQ(page.Reading(i).value, static_cast<uint32_t>(*held));
            continue;
        }
        const std::optional<RowValues> own = valuesOf ? valuesOf(b, i) : std::nullopt;
        if (own && own->leftOut) {
            EXPECT_FALSE(page.IsItemShown(b.control));
            continue;
        }
        EXPECT_TRUE(page.IsItemShown(b.control));
        // A unit quantity's label names the user's unit.
        if (b.unit != 0 && b.quantity != drive::ui::Quantity::Raw) {
            EXPECT_EQ(page.GetItemText(b.unit), qd.Units().SelectedLabel(drive::ui::UnitIndex(b.quantity)));
        }
        uint8_t sign = 0;
        qd.GetCellInfo(b.variable, &sign, nullptr, nullptr);
        const bool isSigned = sign != 0;
        // The drive's value appears.
        int64_t before = 0, typed = 0;
        switch (b.kind) {
            case BindingKind::Number:
            case BindingKind::Display:
                before = b.minimum ? static_cast<int64_t>(*b.minimum) + 1 : 7 + static_cast<int64_t>(i);
                typed = before + 2;
                break;
            case BindingKind::Choice:
                ASSERT_GE(b.choices.size(), 2u);
                before = b.choices.front().second;
                typed = b.choices.back().second;
                break;
            case BindingKind::Check:
                before = b.mask;
                typed = 0;
                break;
            case BindingKind::RadioPair:
                before = 0;
                typed = 1;
                break;
        }
        if (own) {
            before = own->before;
            typed = own->typed;
        }
        ASSERT_TRUE(model.Set(b.variable, before));
        page.ReadAll();
        switch (b.kind) {
            case BindingKind::Number:
            case BindingKind::Display:
                EXPECT_EQ(page.GetItemText(b.control),
                          own && own->shown ? *own->shown : ShownText(qd, b, before, isSigned));
                break;
            case BindingKind::Choice:
                EXPECT_EQ(page.GetItemText(b.control), b.choices.front().first);
                break;
            case BindingKind::Check:
                EXPECT_EQ(page.IsItemChecked(b.control), 1);
                break;
            case BindingKind::RadioPair:
                EXPECT_EQ(page.IsItemChecked(b.control), 1);
                EXPECT_EQ(page.IsItemChecked(b.second), 0);
                break;
        }
        if (b.kind == BindingKind::Display) continue;
        // What the user types reaches the drive: a text the field did not show (a unit with fewer
        // decimals than the drive's steps shows several values alike), converted back.
        if (b.kind == BindingKind::Number && b.quantity != drive::ui::Binding::kRaw) {
            while (ShownText(qd, b, typed, isSigned) == ShownText(qd, b, before, isSigned)) typed += 2;
            const std::optional<double> shown = drive::ParseFieldNumber(ShownText(qd, b, typed, isSigned));
            ASSERT_TRUE(shown.has_value());
            typed = qd.Units().FromUserUnits(drive::ui::UnitIndex(b.quantity), *shown);
        }
        if (b.enabledBy != 0 && page.IsItemChecked(b.enabledBy) != 1) page.ClickItem(b.enabledBy);
        ASSERT_TRUE(page.IsItemEnabled(b.control));
        switch (b.kind) {
            case BindingKind::Number:
            case BindingKind::Display:
                UserTypes(page, b.control, ShownText(qd, b, typed, isSigned));
                break;
            case BindingKind::Choice:
                UserPicks(page, b.control, static_cast<int>(b.choices.size()) - 1);
                break;
            case BindingKind::Check:
                page.ClickItem(b.control);
                break;
            case BindingKind::RadioPair:
                page.ClickItem(b.second);
                break;
        }
        EXPECT_TRUE(page.Editing());
        write();
        EXPECT_FALSE(page.Editing());
        const std::optional<int64_t> held = model.ReadValue(b.variable);
        ASSERT_TRUE(held.has_value());
        if (b.kind == BindingKind::Check)
            EXPECT_EQ(*held & b.mask, 0);
        else
            EXPECT_EQ(*held, typed);
    }
}

// The shown-only part of the test, for a window whose table is shown only and whose texts are its
// own (the main dialog's panel): for every row the drive has, the drive's value appears as the
// window shows it (`shownOf`, by default the row's quantity); a row the drive lacks shows no value.
// `valueOf` gives the value put into the drive for a row (by default one of its own per row).
// With `errorOf`, a read the drive refuses is then tried on every row the drive has, one after the
// other: the row shows the window's text for a read error (none: it keeps what it showed), never
// "nonexistent".
using ShownTextOf = std::function<std::string(const drive::ui::Binding&, int64_t value)>;
using DriveValueOf = std::function<std::optional<int64_t>(const drive::ui::Binding&, size_t row)>;
using ErrorTextOf = std::function<std::optional<std::string>(const drive::ui::Binding&)>;
template <class Host>
void ExpectShownRowsHold(Host& host, const std::vector<drive::ui::Binding>& rows, drive::CQd& qd,
                         drivesim::SimDriveModel& model, const std::function<void()>& readAll,
                         const ShownTextOf& shownOf = {}, const DriveValueOf& valueOf = {},
                         const ErrorTextOf& errorOf = {}) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const drive::ui::Binding& b = rows[i];
        SCOPED_TRACE("row " + std::to_string(i) + " " + b.variable);
        uint8_t sign = 0;
        if (qd.GetCellInfo(b.variable, &sign, nullptr, nullptr) != 0) {
            readAll();
            const std::string text = host.GetItemText(b.control);
            EXPECT_TRUE(text.empty() || text == drive::kNonexistentText) << text;
            continue;
        }
        const std::optional<int64_t> own = valueOf ? valueOf(b, i) : std::nullopt;
        ASSERT_TRUE(model.Set(b.variable, own ? *own : 7 + static_cast<int64_t>(i)));
        readAll();
        // What the drive holds now (a word its own behaviour keeps shows as it is).
        const std::optional<int64_t> held = model.ReadValue(b.variable);
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(host.GetItemText(b.control),
                  shownOf ? shownOf(b, *held) : ShownText(qd, b, *held, sign != 0));
    }
    if (!errorOf) return;
    for (size_t i = 0; i < rows.size(); ++i) {
        const drive::ui::Binding& b = rows[i];
        SCOPED_TRACE("refused row " + std::to_string(i) + " " + b.variable);
        if (qd.GetCellInfo(b.variable, nullptr, nullptr, nullptr) != 0) continue;
        const std::string before = host.GetItemText(b.control);
        std::string error;
        ASSERT_TRUE(model.ApplySwitch("refuse-read=" + b.variable, &error)) << error;
        readAll();
        const std::optional<std::string> text = errorOf(b);
        EXPECT_EQ(host.GetItemText(b.control), text ? *text : before);
        EXPECT_NE(host.GetItemText(b.control), drive::kNonexistentText);
    }
}

}  // namespace windowtest
