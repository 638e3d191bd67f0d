/*
 * Builds the PlatformServices value that main() moves into the Application.
 */
#include "shell/app/platform_services.h"

namespace tav {

PlatformServices CreatePlatformServices(EventPump& pump) {
    (void)pump;
    PlatformServices services;
    return services;
}

}  // namespace tav
