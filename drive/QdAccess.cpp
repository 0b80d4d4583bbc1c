// What the user's access level allows on the drive object's windows.
#include "drive/Qd.h"
#include "foundation/Authorizations.h"

namespace drive {

int CQd::ReservedEditLevel() const {
    const foundation::CAuthorizations& users = foundation::GetAuthorizations();
    // "F": the factory's user of the access list, when the list has it.
    int32_t required = 0;
    const bool reached = users.CheckCondition("F", &required);
    if (required > 0) return reached ? 1 : 0;
    // Without such a list, the access level by its name.
    return users.GetRequestedUser() == "factory" ? 1 : 0;
}

}  // namespace drive
