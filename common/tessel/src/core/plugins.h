// The modules that plug into lower ones, installed by the library's start-up.
#ifndef TESSEL_SRC_CORE_PLUGINS_H
#define TESSEL_SRC_CORE_PLUGINS_H

namespace tessel::plugins {

// Each fills its module's entries in the hook table of a lower module: DTD
// validation and XInclude into parsing, catalogs into entity loading, the
// HTML writer into the save contexts. Defined in the *_hook.cpp files.
void installValidation() noexcept;
void installCatalogResolution() noexcept;
void installXInclude() noexcept;
void installHtmlWriter() noexcept;

// Installs every plug-in; called once, from xmlInitParser, which the parser
// and HTML entry points call first themselves. Programs that link the whole
// library get the definition of plugins_hook.cpp; programs that link only
// the lower modules get the empty one of no_plugins.cpp, the member of a
// separate archive that the linker only takes when nothing else defines it.
void installAll() noexcept;

}  // namespace tessel::plugins

#endif
