// What the user's access level allows on the drive object's windows.
#include "drive/Qd.h"
#include "foundation/Authorizations.h"

namespace drive {

int CQd::ReservedEditLevel() const {
    // "F": the factory's user title of the access list.
    return foundation::GetAuthorizations().CheckCondition("F", nullptr) ? 1 : 0;
}

}  // namespace drive
