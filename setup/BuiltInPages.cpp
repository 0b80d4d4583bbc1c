#include "setup/DriveSetupSheet.h"

namespace setup {

// Pages join as they are built.
const SetupPageFactories& BuiltInPages() {
    static const SetupPageFactories factories;
    return factories;
}

}  // namespace setup
