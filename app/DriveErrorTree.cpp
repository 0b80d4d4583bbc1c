/*
 * Keeps a view's tree in step with the drive's error list, and resets drive errors by a checked
 * sequence of writes. A refresh empties the value cache and walks the list, testing masked drive
 * values; the view is touched only where an item appears, disappears or changes its image. The map
 * from element to view handle carries the tree from one refresh to the next, so items and map
 * entries must come and go together. The reset shares no state with the tree.
 */
#include "app/DriveErrorTree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "drive/DriveValueHelpers.h"
#include "drive/ParamCell.h"

namespace app {
namespace {

// Base 0 accepts decimal and hex, so "0x200" gives 512, but a leading zero means octal: "010"
// gives 8. A missing attribute or text without a number gives 0.
uint32_t NumberOf(const foundation::CXmlNode& node, const char* name) {
    const std::string text = node.GetAttribute(name, "0");
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
}

// Limits the image only: a highest level of 9 shows image 6 while Refresh still returns 9.
int ImageOf(int level) {
    return std::clamp(level, 0, kErrorImageCount - 1);
}

}  // namespace

// ---- tree -------------------------------------------------------------------------------------------

bool CErrorTree::Read(const std::string& name, const ErrorCellReader& read, uint32_t* value) {
    if (auto it = values_.find(name); it != values_.end()) {
        *value = it->second;
        return true;
    }
    // A variable that failed once is not asked again in the same refresh, however many errors test
    // it.
    if (failed_.count(name)) return false;
    uint32_t v = 0;
    const int rc = read ? read(name, &v) : -1;
    if (rc != 0) {
        failed_[name] = rc;
        return false;
    }
    values_[name] = v;
    *value = v;
    return true;
}

// Touches the maps only, since the view drops the children with their parent. An entry left behind
// would hold a dead handle and keep the element from being added when it becomes active again.
void CErrorTree::ForgetBelow(const foundation::CXmlNode& node) {
    items_.erase(&node);
    images_.erase(&node);
    for (const foundation::CXmlNode* child : node.Children()) ForgetBelow(*child);
}

void CErrorTree::Remove(const foundation::CXmlNode& node) {
    if (auto it = items_.find(&node); it != items_.end()) view_.RemoveItem(it->second);
    ForgetBelow(node);
}

CErrorTree::Walk CErrorTree::Evaluate(const foundation::CXmlNode& node, const ErrorCellReader& read) {
    Walk walk;
    if (node.Name() == "ERROR") {
        uint32_t value = 0;
        // An unreadable variable makes the error inactive, so its item goes. With mask 0x0F and
        // value 0x02, a reading of 0x32 is active (the masked part is 0x02) and 0x33 is not.
        walk.active = Read(node.GetAttribute("address"), read, &value) &&
                      (value & NumberOf(node, "mask")) == NumberOf(node, "value");
        if (walk.active) walk.level = node.GetAttributeInt("level", 0);
        return walk;
    }
    for (const foundation::CXmlNode* child : node.Children()) {
        if (child->Name() != "ERROR" && child->Name() != "GROUP") continue;
        const Walk inner = Evaluate(*child, read);
        if (!inner.active) continue;
        // The first active level is taken as it is; comparing it with the initial 0 would turn a
        // lone level of -1 into 0.
        walk.level = walk.active ? std::max(walk.level, inner.level) : inner.level;
        walk.active = true;
    }
    return walk;
}

CErrorTree::Walk CErrorTree::WalkError(const foundation::CXmlNode& error, intptr_t parent,
                                       const ErrorCellReader& read) {
    const Walk walk = Evaluate(error, read);
    if (!walk.active) {
        Remove(error);
        return walk;
    }
    // A shown error keeps its image, because its level comes from the list and does not change
    // with the drive's values.
    if (!items_.count(&error)) {
        const int image = ImageOf(walk.level);
        items_[&error] = view_.AddItem(parent, error.GetAttribute("title"), image);
        images_[&error] = image;
    }
    return walk;
}

CErrorTree::Walk CErrorTree::WalkChildren(const foundation::CXmlNode& node, intptr_t parent,
                                          const ErrorCellReader& read) {
    Walk all;
    for (const foundation::CXmlNode* child : node.Children()) {
        Walk walk;
        if (child->Name() == "ERROR") {
            walk = WalkError(*child, parent, read);
        } else if (child->Name() == "GROUP") {
            // The group's item must be there before its children's; whether it is needed at all
            // is known from the values alone (each variable is read once per refresh).
            walk = Evaluate(*child, read);
            if (!walk.active) {
                Remove(*child);
                continue;
            }
            auto it = items_.find(child);
            const bool created = it == items_.end();
            const int image = ImageOf(walk.level);
            if (created) {
                it =
                    items_
                        .emplace(child, view_.AddItem(parent, child->GetAttribute("title", "NoTitle"), image))
                        .first;
                images_[child] = image;
            } else if (images_[child] != image) {
                view_.SetItemImage(it->second, image);
                images_[child] = image;
            }
            // The result can be dropped: Evaluate already gave the group's level from the same
            // cached values.
            WalkChildren(*child, it->second, read);
            // Only a new group is opened, once its children exist, so a refresh does not reopen
            // one the user has closed.
            if (created && child->GetAttributeInt("expand", 0) != 0) view_.Expand(it->second);
        } else {
            continue;
        }
        if (!walk.active) continue;
        all.level = all.active ? std::max(all.level, walk.level) : walk.level;
        all.active = true;
    }
    return all;
}

int CErrorTree::Refresh(const ErrorCellReader& read) {
    values_.clear();
    failed_.clear();
    if (list_ == nullptr) {
        if (missing_ == 0) missing_ = view_.AddItem(0, kMissingErrorListText, kMissingListImage);
        return 0;
    }
    const Walk walk = WalkChildren(*list_, 0, read);
    // "No error" only when nothing at all is active: an active error of level 0 is still an error.
    if (!walk.active && noError_ == 0) {
        noError_ = view_.AddItem(0, kNoErrorText, kNoErrorImage);
    } else if (walk.active && noError_ != 0) {
        view_.RemoveItem(noError_);
        noError_ = 0;
    }
    return walk.level;
}

// Descends through groups only, as Evaluate does, and keeps the order of first appearance.
std::vector<std::string> CErrorTree::Variables() const {
    std::vector<std::string> names;
    const std::function<void(const foundation::CXmlNode&)> walk = [&](const foundation::CXmlNode& node) {
        for (const foundation::CXmlNode* child : node.Children()) {
            if (child->Name() == "GROUP") walk(*child);
            if (child->Name() != "ERROR") continue;
            const std::string name = child->GetAttribute("address");
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    };
    if (list_) walk(*list_);
    return names;
}

// The cached values stay until the next Refresh, so EsiUpdateWanted still answers from the last
// readings.
void CErrorTree::Clear() {
    view_.RemoveAll();
    items_.clear();
    images_.clear();
    noError_ = 0;
    missing_ = 0;
}

bool CErrorTree::EsiUpdateWanted() const {
    auto it = values_.find(kEsiErrorVariable);
    return it != values_.end() && (it->second & kEsiUpdateBit) != 0;
}

// ---- reset ------------------------------------------------------------------------------------------

ErrorResetResult ResetDriveErrors(CErrorResetAccess& access, const ErrorResetPlan& plan) {
    struct Step {
        std::string name;
        uint32_t value;
        const char* label;
    };
    std::vector<Step> steps = {{plan.warningVariable, 0, "(DriveWarning error)"},
                               {plan.alarmVariable, 0, "(DriveAlarm error)"}};
    if (plan.xulFamily) {
        steps.push_back({"Controlword", 5, "(Controlword error)"});
    } else {
        uint32_t statusword = 0;
        // Read before the first write, so a failure here leaves the drive untouched.
        if (const int rc = access.ReadCell(plan.statuswordVariable, &statusword); rc != 0)
            return {false, "Reset read error (Statusword error)", rc};
        if (drive::DriveStateFromStatusword(static_cast<int32_t>(statusword)) == drive::kStateFault) {
            // A rising edge of the fault reset bit.
            steps.push_back({"controlword", 0, "(Controlword error)"});
            steps.push_back({"controlword", 0x80, "(Controlword error)"});
        }
    }
    for (const Step& step : steps) {
        // A write the engine never reached must not count as done.
        int32_t result = drive::kReadNotExecuted;
        if (const int rc = access.ExecuteWrite(step.name, step.value, &result); rc != 0) {
            char text[64];
            std::snprintf(text, sizeof text, "Error %d writing data", rc);
            return {false, text, rc};
        }
        // Here the execution succeeded but the write itself did not. Earlier steps stay done: if
        // the alarm write fails, the warning word has already been cleared.
        if (result != 0) return {false, std::string("Reset write error ") + step.label, result};
    }
    return {};
}

}  // namespace app
