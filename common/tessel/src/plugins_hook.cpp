// Start-up for programs linking the whole library: every plug-in installed.
#include "core/plugins.h"

namespace tessel::plugins {

void installAll() noexcept {
    installValidation();
    installCatalogResolution();
    installXInclude();
    installHtmlWriter();
}

}  // namespace tessel::plugins
