/*
 * Carries the torque monitor's three integers between the caller and the first TORQUE_MONITOR
 * element directly under the given root. Both directions search for the element afresh and hold no
 * state, so a change made to the document between calls is picked up. Without the element a call
 * ends before it touches either side.
 */
#include "scope/TorqueMonitorSettings.h"

#include "foundation/XmlNode.h"

namespace scope {

namespace {

foundation::CXmlNode* FindMonitor(const foundation::CXmlNode& root) {
    for (foundation::CXmlNode* child : root.Children())
        if (child->Name() == "TORQUE_MONITOR") return child;
    return nullptr;
}

}  // namespace

int ReadTorqueMonitorSettings(const foundation::CXmlNode& root, int32_t& updatedOn, int32_t& refreshTime,
                              int32_t& syncCounter) {
    const foundation::CXmlNode* monitor = FindMonitor(root);
    if (monitor == nullptr) return kNoTorqueMonitorElement;
    // The attributes are read independently: with only RefreshTime present, at 500, the caller
    // gets -1, 500 and -1, still with the found code.
    updatedOn = monitor->GetAttributeInt("UpdatedOn", -1);
    refreshTime = monitor->GetAttributeInt("RefreshTime", -1);
    syncCounter = monitor->GetAttributeInt("SyncCounter", -1);
    return kTorqueMonitorFound;
}

int ReadTorqueMonitorSettings(const foundation::CXmlNode& root, TorqueMonitorUpdate& out) {
    return ReadTorqueMonitorSettings(root, out.updatedOn, out.refreshTime, out.syncCounter);
}

int WriteTorqueMonitorSettings(foundation::CXmlNode& root, int32_t updatedOn, int32_t refreshTime,
                               int32_t syncCounter) {
    foundation::CXmlNode* monitor = FindMonitor(root);
    if (monitor == nullptr) return kNoTorqueMonitorElement;
    monitor->SetAttributeInt("UpdatedOn", updatedOn);
    monitor->SetAttributeInt("RefreshTime", refreshTime);
    monitor->SetAttributeInt("SyncCounter", syncCounter);
    return kTorqueMonitorFound;
}

}  // namespace scope
