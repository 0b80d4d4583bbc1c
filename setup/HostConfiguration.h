#pragma once
// The peer engineering tool's say on a configuration change (kept in config/, where the digital
// I/O tabs use it too).

#include "config/HostConfiguration.h"

namespace setup {

using config::CommitHostConfiguration;
using config::EndConfigureCall;
using config::EndConfigureRequest;
using config::OfferHostConfiguration;

}  // namespace setup
