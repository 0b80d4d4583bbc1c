// The integrated motor page's three actions that change something outside the page: the chosen
// motor written into the drive, the motor data copied as text, and the data kept as a new user
// motor.
#include <cstdio>
#include <cstdlib>

#include "config/UserMotorFile.h"
#include "controls/ComboBoxSearch.h"
#include "drive/DriveValueHelpers.h"
#include "drive/Guid.h"
#include "drive/MotorDatabase.h"
#include "drive/Qd.h"
#include "drive/ui/DriveCall.h"
#include "drive/ui/MessageDialogs.h"
#include "foundation/ProgramFolders.h"
#include "foundation/XmlAttribute.h"
#include "foundation/XmlDocument.h"
#include "foundation/XmlNode.h"
#include "platform/Prompt.h"
#include "platform/StringHelpers.h"
#include "platform/ui/CommonDialogs.h"
#include "setup/DriveSetupSheet.h"
#include "setup/JovMotorPage.h"
#include "setup/MotorValues.h"
#include "setup/MotorWriteChecks.h"
#include "setup/MotorWriteSupport.h"

namespace setup {

namespace {

// Replaces the channel's timeout for the length of a motor write, see WriteValues.
constexpr uint32_t kWriteTimeoutMs = 3000;
constexpr const char* kPhasePolarity = "Motor.Feedback.PhasePolarity";

// The Attr children of the family's attributes, then those of each of its components.
std::vector<const foundation::CXmlNode*> AttributeDefinitions(const foundation::CXmlNode* attributes) {
    // Two passes, so that the family's own attributes come first even where a Component stands
    // before them in the file. Null gives an empty list, which lets callers pass
    // FindFamilyAttributes' result unchecked.
    std::vector<const foundation::CXmlNode*> out;
    if (attributes == nullptr) return out;
    for (const foundation::CXmlNode* child : attributes->Children())
        if (child->Name() == "Attr") out.push_back(child);
    for (const foundation::CXmlNode* component : attributes->Children()) {
        if (component->Name() != "Component") continue;
        for (const foundation::CXmlNode* child : component->Children())
            if (child->Name() == "Attr") out.push_back(child);
    }
    return out;
}

std::string ClipboardFailure(const platform::ui::ClipboardResult& result) {
    // An empty text means no failure: CopyMotorToClipboard shows a message only when there is one.
    // Only the last stage carries an error code worth showing.
    switch (result.stage) {
        case platform::ui::kClipboardOpen:
            return "Cannot open the Clipboard";
        case platform::ui::kClipboardEmpty:
            return "Cannot empty the Clipboard";
        case platform::ui::kClipboardSet:
            return "Unable to set Clipboard data, error: " + std::to_string(result.code);
        default:
            return {};
    }
}

}  // namespace

int CPP_JOVMotor::WriteFromSheet() {
    return WriteMotor();
}

int CPP_JOVMotor::WriteMotor() {
    // Turns the page's true for success into the sheet's 0 for success.
    return Write() ? 0 : 1;
}

bool CPP_JOVMotor::OnBeforeWrite(const drive::WritePlan& plan) {
    (void)plan;
    // Each write starts from an empty record; OnWriteSequence, WriteValues and OnAfterWrite pass
    // their findings on through it.
    write_ = MotorWrite{};
    // No motor chosen since the last refresh: nothing to write, the page shows the drive again.
    if (!motorChosen_) return true;
    drive::CQd& qd = Drive();
    // Offline the 100 stays as it is and is written so; the advice to check the phasing is given
    // for a connected drive alone.
    if (!qd.IsOffline())
        if (Variable* polarity = Find(kPhasePolarity);
            polarity != nullptr && polarity->valid && polarity->value == 100) {
            // A phase not checked yet is written as 0, and the user is sent to check it.
            polarity->value = 0;
            write_.advisePhasing = true;
        }
    write_.answer = AskAboutANewMotor(qd, Wx(), platform::MB_ICONWARNING, [this] { SetModified(false); });
    // A negative answer calls the write off; IDOK is remembered and adds the restore command at
    // the end of OnWriteSequence.
    if (write_.answer < 0) return false;
    // What the motor gives is checked before anything is written: a value that is no number, or
    // an identity that is no GUID, writes nothing (the data would stay under the old identity).
    if (!notNumbers_.empty()) {
        // notNumbers_ was filled by LoadMotorValues when the motor was chosen; each entry names
        // the variable and the text that could not be converted.
        std::string text = "The motor's data are no numbers:";
        for (const std::string& n : notNumbers_) text += "\n" + n;
        platform::Prompts().MessageBox(text + "\nNothing was written.", "Write",
                                       platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return false;
    }
    // Fills write_.guid, which the identity step needs later. Only after this is the motor marked
    // as chosen, and without that mark OnWriteSequence adds no step.
    if (motor_ == nullptr || !MotorGuidBytes(*motor_, write_.guid)) return false;
    write_.chosen = true;
    return true;
}

void CPP_JOVMotor::OnWriteSequence(WriteSequence& sequence) {
    // Without a chosen motor no motor data, identity or restore step may enter the sequence.
    if (!write_.chosen) return;
    // The motor's data in the page's order, each needing the one before; the threshold after them
    // all (in ohm or in degrees, as the sensor takes it), the identity last.
    sequence.StopAtFirstFailure();
    // The message carries the raw value, after the divisor was applied, not the text the page
    // shows.
    auto add = [&](const std::string& name, uint32_t value) {
        char text[300];
        std::snprintf(text, sizeof text, "Error writing %lu to %s", static_cast<unsigned long>(value),
                      name.c_str());
        sequence.AddWrite(name, value, text);
    };
    // Both threshold variables are left out here because they share one cell of the drive: the ohm
    // one is the page's own and must never be written under its own name.
    for (const auto& v : variables_)
        if (v->name != kThreshold && v->name != kThresholdOhm) add(v->name, v->value);
    if (Find(kThreshold) != nullptr) {
        // The value comes from the variable that fits the sensor, but the target is kThreshold
        // either way. A missing ohm variable writes 0.
        const Variable* threshold = Find(ohm_ ? kThresholdOhm : kThreshold);
        add(kThreshold, threshold != nullptr ? threshold->value : 0);
    }
    drive::CQd& qd = Drive();
    const std::string cell = qd.MotorIdCell();
    // The step runs after this method has returned, so it takes its own copies of the cell name
    // and the identity.
    const std::vector<uint8_t> guid = write_.guid;
    // A failed identity is told but ends nothing.
    sequence.After("Motor identity", [&qd, cell, guid] {
        const int rc = WriteMotorIdentity(qd, cell, guid);
        if (rc != 0) {
            // Captioned by the window it shows over, with the drive's reason.
            drive::ui::ReportDriveError(qd, drive::ui::TakeDriveFailure(qd, rc),
                                        "The motor's identity could not be written to the drive.",
                                        drive::kSeverityError, "");
        }
        // Returning 0 even after a failure keeps StopAtFirstFailure from ending the sequence, so
        // the restore step below still runs.
        return 0;
    });
    // Needs a connected drive and the user's OK from OnBeforeWrite. The command's result is not
    // looked at, so it cannot make the write fail.
    if (!qd.IsOffline() && write_.answer == platform::IDOK)
        sequence.After("Restore the motor's parameters", [&qd] {
            qd.SystemManager().ExecuteCommand("SYS_CV_EE_RESTORE_MOTOR", 0, 4000, true, nullptr);
            return 0;
        });
}

void CPP_JOVMotor::WriteValues(std::vector<WriteSlot>& slots) {
    // The background polling stands still for the whole write, and motor data take the drive
    // longer to store than an ordinary value: both are undone however the write ends.
    drive::CQd& qd = Drive();
    BackgroundReadsPause pause(qd);
    // Declared after the pause and so destroyed before it: on an early exit the timeout is put
    // back before polling resumes, the same order as in the normal path below.
    std::optional<ChannelTimeoutRaise> slow;
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        // Polling stops before the access key is written and the timeout raised, so that no
        // background read falls in between.
        pause.Pause();
        qd.WriteAccessKey();
        slow.emplace(qd, kWriteTimeoutMs);
        return 0;
    });
    // Runs the sequence built in OnWriteSequence; the results are in the slots afterwards.
    CSetupPage::WriteValues(slots);
    drive::ui::DriveCall(qd, Wx()).Run([&] {
        // The timeout is put back inside a drive call, as it was raised in one.
        slow.reset();
        return 0;
    });
    pause.Resume();
    // Keeps just the values that really reached the drive; commands hold no value. OnAfterWrite
    // uses the list to decide whether the sheet must reload.
    for (const WriteSlot& slot : slots)
        if (slot.result == 0 && !slot.command)
            write_.written.emplace_back(slot.name, static_cast<int32_t>(slot.value));
}

void CPP_JOVMotor::OnAfterWrite(int failed) {
    // Moved out and reset first, so that nothing of this write is left for the next one, whichever
    // return is taken.
    const MotorWrite done = std::move(write_);
    write_ = MotorWrite{};
    // After a failure the page stays modified, with the chosen motor still on it, and the user can
    // write again.
    if (failed != 0) return;
    drive::CQd& qd = Drive();
    // Changed only when a motor was written; linear_ was set from that motor's type by
    // LoadMotorValues.
    if (done.chosen) qd.Identity().linearMotor = linear_;
    if (!done.written.empty() && qd.ReadConditions(done.written) && !qd.IsOffline()) {
        // The drive's pages change with this motor: the sheet reloads them (and asks to save the
        // parameters itself).
        if (CPS_DriveSetup* sheet = SetupSheet()) sheet->Post(kSetupReloadMessage, 1);
        return;
    }
    // Ends the edit and reads the drive again, so the page now shows what the drive holds.
    SetModified(false);
    uint32_t brake = 0;
    const int read =
        drive::ui::DriveCall(qd, Wx()).Run([&] { return qd.ReadCell("Motor.Brake.Type", &brake); });
    // The brake type kept in the current set is renewed with a fresh reading; a failed read stores
    // 0 together with its status.
    qd.CurrentSet().Named("Motor.Brake.Type").Set(read == 0 ? brake : 0, drive::ReadStatus(read));
    if (done.advisePhasing &&
        platform::Prompts().MessageBox(
            "It is recommended to check the motor phasing.\nProceed to the Feedback page?", "Motor phasing",
            platform::MB_YESNOCANCEL | platform::MB_ICONWARNING) == platform::IDYES)
        if (CPS_DriveSetup* sheet = SetupSheet())
            if (CSetupPage* phasing = sheet->PageOf(SetupPage::JovPhasing))
                for (int i = 0; i < sheet->GetPageCount(); ++i)
                    if (sheet->GetPage(i) == phasing) sheet->SetActivePage(i);
}

// The drive's family code decides, or the state's group when that code is 0. Null means no map or
// no matching family.
const foundation::CXmlNode* CPP_JOVMotor::FindFamilyAttributes() const {
    drive::CQd& qd = const_cast<CPP_JOVMotor*>(this)->Drive();
    const foundation::CXmlNode* map = qd.MotorDatabase().Document().Root().FindNode("Map");
    if (map == nullptr) return nullptr;
    const int family = qd.FamilyCode() != 0 ? qd.FamilyCode() : qd.State().group;
    // The attribute must be present: read with the default 0, an entry without it would match a
    // family of 0.
    for (const foundation::CXmlNode* child : map->Children())
        if (child->FindAttribute("family") != nullptr && child->GetAttributeInt("family", 0) == family)
            return child->FindNode("Attributes");
    return nullptr;
}

// Empty when the page has no such variable or no valid value for it, and ClipboardText then drops
// the line. With the flag set, even a format of "s" is looked up as an enumeration.
std::string CPP_JOVMotor::ShownAttributeValue(const foundation::CXmlNode& attr,
                                              bool enumerationForAnyFormat) const {
    const Variable* v = Find(attr.GetAttribute("device"));
    if (v == nullptr || !v->valid) return {};
    const std::string format = attr.GetAttribute("format");
    if (!format.empty() && (enumerationForAnyFormat || format != "s"))
        return const_cast<CPP_JOVMotor*>(this)->Drive().MotorDatabase().GetEnumTitle(
            format, static_cast<int>(static_cast<int32_t>(v->value)));
    // Without an enumeration the raw value goes back through the attribute's divisor.
    return FormatMotorValue(DivisorOf(attr), v->value);
}

// With a known motor the lines come from the motor's own entry in the database; without one, from
// the values read from the drive. Attributes with an empty value are left out in both cases.
std::string CPP_JOVMotor::ClipboardText() const {
    std::string text = "Motor\r\n";
    const foundation::CXmlNode* attributes = FindFamilyAttributes();
    auto line = [&](const foundation::CXmlNode& attr, const std::string& value) {
        if (value.empty()) return;
        std::string unit = linear_ ? attr.GetAttribute("uml") : attr.GetAttribute("um");
        // A title "Poles" with value "8" and no unit gives "Poles = 8 " with a trailing space. A
        // line over 1023 characters is cut.
        char buffer[1024];
        std::snprintf(buffer, sizeof buffer, "%s = %s %s\r\n", attr.GetAttribute("title").c_str(),
                      value.c_str(), unit.c_str());
        text += buffer;
    };
    if (attributes != nullptr) {
        const drive::CMotorDatabase& db = const_cast<CPP_JOVMotor*>(this)->Drive().MotorDatabase();
        if (motor_ != nullptr) {
            for (const foundation::CXmlNode* attr : AttributeDefinitions(attributes)) {
                const foundation::CXmlAttribute* given = motor_->GetAttribute(attr->GetAttribute("name"));
                const std::string format = attr->GetAttribute("format");
                std::string value;
                // An enumeration the motor does not give is shown with the title of value 0, while
                // any other missing attribute gives no line.
                if (!format.empty() && format != "s")
                    value = db.GetEnumTitle(format, given != nullptr ? std::atoi(given->Value().c_str()) : 0);
                else if (given != nullptr)
                    value = given->Value();
                line(*attr, value);
            }
        } else {
            text += "Jov\r\n";
            for (const foundation::CXmlNode* attr : AttributeDefinitions(attributes))
                line(*attr, ShownAttributeValue(*attr, true));
        }
    }
    text += '\n';
    return text;
}

void CPP_JOVMotor::CopyMotorToClipboard() {
    const std::string failure = ClipboardFailure(platform::ui::PutClipboardText(ClipboardText()));
    if (!failure.empty())
        platform::Prompts().MessageBox(failure, foundation::kProgramName,
                                       platform::MB_OK | platform::MB_ICONERROR);
}

void CPP_JOVMotor::CreateUserMotor() {
    drive::CQd& qd = Drive();
    foundation::CXmlDocument doc;
    qd.LoadUserMotors(doc);
    // A file written by a newer program is left untouched: saving it from here could lose what
    // this program does not know.
    if (config::IsNewerUserFile(doc)) {
        config::ShowNewerFileMessage();
        return;
    }
    foundation::CXmlNode* group =
        config::FindOrAddMotorGroup(doc.Root(), drive::GetDeviceFamilyName(qd.State().group));
    drive::CMotorDatabase& db = qd.MotorDatabase();
    const std::string& titleName = db.RoleName(drive::MotorRole::T);
    // The shown motor's title is the first suggestion; without a motor the dialog starts empty.
    std::string title;
    if (motor_ != nullptr)
        if (const foundation::CXmlAttribute* t = motor_->GetAttribute(titleName)) title = t->Value();
    const config::TitleAsker ask = config::NewUserMotorTitleAsker();
    for (;;) {
        if (!ask(Wx(), title)) return;
        bool taken = false;
        // Only motors of this family's group are compared, letter case included, so another family
        // may hold the same title.
        for (const foundation::CXmlNode* m : group->Children())
            if (m->Name() == "Motor" && m->GetAttribute("t") == title) taken = true;
        if (!taken) break;
        platform::Prompts().MessageBox("Motor already exists; a different title (name) is required",
                                       "Create user motor", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    // Lower case, because FindCurrentMotor looks motors up by an identity in lower case.
    const std::string id = platform::Lower(drive::NewGuidText());
    if (id.empty() || id == "00000000-0000-0000-0000-000000000000") return;

    // The value the page shows of an attribute the drive holds, else none.
    auto shown = [&](const std::string& shortName) -> std::optional<std::string> {
        // Short names are those of the motor file; the description links each to its drive
        // variable. No device, no variable or no valid value gives nullopt, and the caller keeps
        // what it has.
        const auto& byName = db.AttributesByName();
        const auto it = byName.find(shortName);
        if (it == byName.end() || it->second->GetAttribute("device").empty()) return std::nullopt;
        const Variable* v = Find(it->second->GetAttribute("device"));
        if (v == nullptr || !v->valid) return std::nullopt;
        if (it->second->GetAttribute("format").empty())
            return FormatMotorValue(DivisorOf(*it->second), v->value);
        // An enumeration is stored as its signed number, not as its title: raw 0xFFFFFFFF becomes
        // "-1".
        return std::to_string(static_cast<long>(static_cast<int32_t>(v->value)));
    };
    foundation::CXmlNode* motor = group->AddChild("Motor");
    if (motor_ != nullptr) {
        std::vector<const foundation::CXmlAttribute*> attributes;
        motor_->GetAllAttributes(attributes);
        for (const foundation::CXmlAttribute* a : attributes) {
            // What the page shows wins over the database's value, so the new motor keeps the
            // settings read from the drive.
            const std::optional<std::string> value = shown(a->Name());
            motor->SetAttribute(a->Name(), value ? *value : a->Value());
        }
        // After the loop, which has just copied the source motor's own title and identity over
        // these two.
        motor->SetAttribute("t", title);
        motor->SetAttribute("id", id);
    } else {
        motor->SetAttribute("t", title);
        motor->SetAttribute("id", id);
        drive::InitMotorAttributes(motor);
        // The initial attributes are overwritten where the page has a valid value; the rest keep
        // what InitMotorAttributes gave.
        for (const foundation::CXmlNode* attr : AttributeDefinitions(FindFamilyAttributes())) {
            const std::string name = attr->GetAttribute("name");
            if (name.empty()) continue;
            if (const std::optional<std::string> value = shown(name)) motor->SetAttribute(name, *value);
        }
    }
    std::string error;
    // Nothing on the page has changed yet, so after a failed save it is enough to leave: the
    // document with the new motor is local.
    if (!qd.SaveUserMotors(doc, &error)) {
        platform::Prompts().MessageBox("Error -1 saving user motors database.", "Save user motor database",
                                       platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // The databases are read again with the new motor; the motor shown stays the one shown.
    std::string current;
    // The title is copied as text before the databases are cleared, since it is all that remains
    // to find the motor by afterwards.
    if (motor_ != nullptr)
        if (const foundation::CXmlAttribute* t = motor_->GetAttribute(titleName)) current = t->Value();
    const bool hadMotor = motor_ != nullptr;
    // The pointer leads into the database cleared next, so it must not outlive it; FillMotorList
    // renews motors_ the same way.
    motor_ = nullptr;
    qd.ClearMotorDatabase();
    qd.LoadMotorDatabase();
    FillMotorList();
    if (hadMotor && motorList_ != nullptr) {
        for (size_t i = 0; i < motors_.size(); ++i) {
            const foundation::CXmlAttribute* t = motors_[i]->GetAttribute(db.RoleName(drive::MotorRole::T));
            // Found by title without regard to case; the first match wins. If none matches, motor_
            // stays null until the next reading of the drive.
            if (t != nullptr && platform::Lower(t->Value()) == platform::Lower(current)) {
                // Without the flag, the list's change event would pass for the user's choice and
                // mark the page as modified.
                updating_ = true;
                motorList_->SetCurSelIndex(static_cast<int>(i));
                updating_ = false;
                motor_ = motors_[i];
                break;
            }
        }
    }
}

}  // namespace setup
