// Start-up for programs linking only the lower modules: nothing to plug in.
#include "core/plugins.h"

namespace tessel::plugins {

void installAll() noexcept {}

}  // namespace tessel::plugins
