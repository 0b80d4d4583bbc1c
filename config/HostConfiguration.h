#pragma once
// The peer engineering tool's say on a configuration change: the configuration the page changed is
// offered to the tool, which takes it or refuses it, before anything is written to the drive.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class wxWindow;

namespace drive {
class CQd;
}  // namespace drive

namespace config {

// The request that offers the pending configuration: 0 taken, 1 the answer could not be read, 2
// refused with the tool's error text (in `error`). Any other answer is one no tool gives today;
// tests put such a request in place.
using EndConfigureRequest = std::function<int32_t(drive::CQd& qd, std::string* error)>;
EndConfigureRequest& EndConfigureCall();

// Offers the pending configuration through the drive call (the window keeps painting): 0 taken, 1
// refused, told to the user in a message captioned "Write".
int OfferHostConfiguration(drive::CQd& qd, wxWindow* parent);

// Offers the pending configuration and, once the tool takes it, makes it the current one and names
// the fields that had no value to write: 0 taken, 1 refused (told).
int CommitHostConfiguration(drive::CQd& qd, wxWindow* parent, const std::vector<std::string>& skipped);

}  // namespace config
