#pragma once
// How the peer engineering tool refreshes the torque monitor, kept in the configuration document
// it shares with the program: the "TORQUE_MONITOR" element with "UpdatedOn", "RefreshTime" and
// "SyncCounter". The limits pages and the inertia page of the tuning sheet use it.

#include <cstdint>

namespace foundation {
class CXmlNode;
}  // namespace foundation

namespace scope {

enum : int { kTorqueMonitorFound = 0, kNoTorqueMonitorElement = 1 };

struct TorqueMonitorUpdate {
    int32_t updatedOn = -1;
    int32_t refreshTime = -1;
    int32_t syncCounter = -1;
};

// 0 found (a missing attribute reads -1), 1 no "TORQUE_MONITOR" child of root (out untouched).
int ReadTorqueMonitorSettings(const foundation::CXmlNode& root, int32_t& updatedOn, int32_t& refreshTime,
                              int32_t& syncCounter);
int ReadTorqueMonitorSettings(const foundation::CXmlNode& root, TorqueMonitorUpdate& out);
// Writes the three attributes ("%ld"): 0, or 1 without the element (nothing is created).
int WriteTorqueMonitorSettings(foundation::CXmlNode& root, int32_t updatedOn, int32_t refreshTime,
                               int32_t syncCounter);

}  // namespace scope
