/*
 * Gathers the build's version macros into one structure, filled on the first call and shared by
 * reference with all callers afterwards.
 */
#include "platform/VersionInfo.h"

#include "platform/VersionConfig.h"

namespace platform {

const VersionInfo& ProgramVersion() {
    static const VersionInfo info{TUNOVA_VERSION_MAJOR, TUNOVA_VERSION_MINOR, TUNOVA_VERSION_PATCH,
                                  TUNOVA_VERSION_BUILD, TUNOVA_VERSION_TEXT,  TUNOVA_COPYRIGHT,
                                  TUNOVA_WEB_SITE,      TUNOVA_PRODUCT_NAME,  TUNOVA_PRIVATE_BUILD};
    return info;
}

}  // namespace platform
