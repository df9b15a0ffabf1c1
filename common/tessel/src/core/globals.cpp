// tessel core: library-wide defaults, library start-up and the clean-up hooks.
#include <tessel/error.h>
#include <tessel/globals.h>
#include <tessel/xmlmemory.h>

#include <atomic>
#include <mutex>

#include "core/plugins.h"

namespace {

struct Defaults {
    int warnings = 1;
    int pedantic = 0;
    int debugEntities = 0;
    int keepBlanks = 1;
    int substituteEntities = 0;
    int loadExtDtd = 0;
    int validity = 0;
    int lineNumbers = 0;
    const char *indentString = "  ";
    int indentOutput = 1;
    int saveNoEmptyTags = 0;
    int compress = 0;
    int saxVersion = 2;
};

constinit Defaults g_defaults{};

// A fixed table: registering a hook never allocates, so it cannot fail for
// lack of memory, and there are only a few modules to register.
constexpr int kMaxHooks = 64;
xmlCleanupHook g_hooks[kMaxHooks];
int g_hookCount = 0;
std::atomic<bool> g_initialised{false};
std::mutex g_initLock;
bool g_pluginsInstalled = false;  // under g_initLock
bool g_cleaning = false;

int swap(int &slot, int val) {
    int old = slot;
    slot = val;
    return old;
}

}  // namespace

extern "C" {

int *__xmlGetWarningsDefaultValue(void) {
    return &g_defaults.warnings;
}
int *__xmlParserDebugEntities(void) {
    return &g_defaults.debugEntities;
}
int *__xmlLoadExtDtdDefaultValue(void) {
    return &g_defaults.loadExtDtd;
}
int *__xmlDoValidityCheckingDefaultValue(void) {
    return &g_defaults.validity;
}
const char **__xmlTreeIndentString(void) {
    return &g_defaults.indentString;
}
int *__xmlIndentTreeOutput(void) {
    return &g_defaults.indentOutput;
}
int *__xmlSaveNoEmptyTags(void) {
    return &g_defaults.saveNoEmptyTags;
}

int xmlPedanticParserDefault(int val) {
    return swap(g_defaults.pedantic, val);
}
int xmlKeepBlanksDefault(int val) {
    return swap(g_defaults.keepBlanks, val);
}
int xmlSubstituteEntitiesDefault(int val) {
    return swap(g_defaults.substituteEntities, val);
}
int xmlLineNumbersDefault(int val) {
    return swap(g_defaults.lineNumbers, val);
}

int xmlSAXDefaultVersion(int version) {
    if (version != 1 && version != 2) return -1;
    return swap(g_defaults.saxVersion, version);
}

int xmlGetPedanticDefault(void) {
    return g_defaults.pedantic;
}
int xmlGetKeepBlanksDefault(void) {
    return g_defaults.keepBlanks;
}
int xmlGetSubstituteEntitiesDefault(void) {
    return g_defaults.substituteEntities;
}
int xmlGetLineNumbersDefault(void) {
    return g_defaults.lineNumbers;
}
int xmlGetSAXDefaultVersion(void) {
    return g_defaults.saxVersion;
}

void xmlSetCompressMode(int mode) {
    if (mode < 0) mode = 0;
    if (mode > 9) mode = 9;
    g_defaults.compress = mode;
}

int xmlGetCompressMode(void) {
    return g_defaults.compress;
}

void xmlInitParser(void) {
    // Nothing is allocated here: a program may install its own memory
    // functions after start-up, and blocks made before that would reach the
    // new deallocator. Modules set up their tables at first use instead.
    if (g_initialised.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(g_initLock);
    if (g_initialised.load(std::memory_order_relaxed)) return;
    xmlInitMemory();
    // The plug-ins are function pointers that never change, so they stay
    // through a clean-up; a second thread waits here until they are in.
    if (!g_pluginsInstalled) {
        tessel::plugins::installAll();
        g_pluginsInstalled = true;
    }
    g_initialised.store(true, std::memory_order_release);
}

void xmlCleanupParser(void) {
    if (g_cleaning) return;  // a hook calling back in must not rerun the list
    g_cleaning = true;
    while (g_hookCount > 0) {
        xmlCleanupHook hook = g_hooks[--g_hookCount];
        if (hook != nullptr) hook();
    }
    xmlResetLastError();
    xmlCleanupMemory();
    g_initialised.store(false, std::memory_order_release);
    g_cleaning = false;
}

int xmlRegisterCleanupHook(xmlCleanupHook hook) {
    if (hook == nullptr) return -1;
    for (int i = 0; i < g_hookCount; ++i)
        if (g_hooks[i] == hook) return 0;
    if (g_hookCount == kMaxHooks) return -1;
    g_hooks[g_hookCount++] = hook;
    return 0;
}

}  // extern "C"
