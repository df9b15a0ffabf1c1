// docprobe: the --path search directories and the external entity loader that
// tries them after the library's own loader.
#include <tessel/error.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

#include <cstdio>

#include "docprobe.h"

namespace {

bool isPathSeparator(xmlChar c) {
    return c == ' ' || c == ':';
}

// The deallocator that goes with each search directory: --maxmem may install
// the ceiling's memory functions between two --path options.
xmlFreeFunc pathDeallocators[MAX_PATHS];

void traceLoad(const char *URL, const char *ID) {
    if (load_trace == 0) return;
    std::fprintf(stderr, "Loaded URL=\"%s\" ID=\"%s\"\n", URL != nullptr ? URL : "(null)",
                 ID != nullptr ? ID : "(null)");
}

// Swallows a record during the loader's attempts.
void dropRecord(void *, xmlErrorPtr) {}

// The parser context's reporters, silenced while the loader tries: a resource
// that is found somewhere should not leave messages about where it was not.
// A load failure may be reported at any level, so the fatal entry is silenced
// along with the warning and error entries. A record that finds no reporter
// on the context falls through to the structured handler, then the generic
// channel; a handler that drops it keeps that route quiet as well.
class QuietReporters {
  public:
    explicit QuietReporters(xmlParserCtxtPtr ctxt) {
        if (ctxt == nullptr || ctxt->sax == nullptr) return;
        sax_ = ctxt->sax;
        warning_ = sax_->warning;
        error_ = sax_->error;
        fatalError_ = sax_->fatalError;
        sax_->warning = nullptr;
        sax_->error = nullptr;
        sax_->fatalError = nullptr;
        structured_ = *__xmlStructuredError();
        structuredCtx_ = *__xmlStructuredErrorContext();
        xmlSetStructuredErrorFunc(nullptr, dropRecord);
    }
    QuietReporters(const QuietReporters &) = delete;
    QuietReporters &operator=(const QuietReporters &) = delete;
    ~QuietReporters() { restore(); }

    // Puts back what was saved; the saved warning reporter, if any, is returned.
    warningSAXFunc restore() {
        if (sax_ != nullptr) {
            if (warning_ != nullptr) sax_->warning = warning_;
            if (error_ != nullptr) sax_->error = error_;
            if (fatalError_ != nullptr) sax_->fatalError = fatalError_;
            xmlSetStructuredErrorFunc(structuredCtx_, structured_);
            sax_ = nullptr;
        }
        return warning_;
    }

  private:
    xmlSAXHandlerPtr sax_ = nullptr;
    warningSAXFunc warning_ = nullptr;
    errorSAXFunc error_ = nullptr;
    fatalErrorSAXFunc fatalError_ = nullptr;
    xmlStructuredErrorFunc structured_ = nullptr;
    void *structuredCtx_ = nullptr;
};

}  // namespace

void parsePath(const xmlChar *path) {
    if (path == nullptr) return;
    while (*path != 0) {
        if (nbpaths >= MAX_PATHS) {
            std::fprintf(stderr, "MAX_PATHS reached: too many paths\n");
            return;
        }
        const xmlChar *cur = path;
        while (isPathSeparator(*cur)) cur++;
        path = cur;
        while (*cur != 0 && !isPathSeparator(*cur)) cur++;
        if (cur != path) {
            paths[nbpaths] = xmlStrndup(path, static_cast<int>(cur - path));
            if (paths[nbpaths] != nullptr) {
                pathDeallocators[nbpaths] = xmlFree;
                nbpaths++;
            }
            path = cur;
        }
    }
}

xmlParserInputPtr docprobeExternalEntityLoader(const char *URL, const char *ID,
                                               xmlParserCtxtPtr ctxt) {
    const char *lastsegment = URL;
    if (nbpaths > 0 && URL != nullptr) {
        for (const char *iter = URL; *iter != 0; iter++) {
            if (*iter == '/') lastsegment = iter + 1;
        }
    }

    QuietReporters quiet(ctxt);
    if (defaultEntityLoader != nullptr) {
        xmlParserInputPtr ret = defaultEntityLoader(URL, ID, ctxt);
        if (ret != nullptr) {
            quiet.restore();
            traceLoad(URL, ID);
            return ret;
        }
        // An entity known only by its public identifier has no file name to
        // look for in the search directories.
        for (int i = 0; i < nbpaths && lastsegment != nullptr; i++) {
            // Each step frees the string when it fails, so a null stops the chain.
            xmlChar *newURL = xmlStrdup(paths[i]);
            if (newURL != nullptr) newURL = xmlStrcat(newURL, BAD_CAST "/");
            if (newURL != nullptr) {
                newURL = xmlStrcat(newURL, reinterpret_cast<const xmlChar *>(lastsegment));
            }
            if (newURL == nullptr) continue;
            ret = defaultEntityLoader(reinterpret_cast<const char *>(newURL), ID, ctxt);
            if (ret != nullptr) {
                quiet.restore();
                traceLoad(reinterpret_cast<const char *>(newURL), ID);
                xmlFree(newURL);
                return ret;
            }
            xmlFree(newURL);
        }
    }

    warningSAXFunc warning = quiet.restore();
    // A load refused for want of memory has been reported as that; a
    // warning that the entity could not be found would mislead.
    if (ctxt != nullptr && ctxt->errNo == XML_ERR_NO_MEMORY) return nullptr;
    if (warning != nullptr) {
        if (URL != nullptr) {
            warning(ctxt, "failed to load external entity \"%s\"\n", URL);
        } else if (ID != nullptr) {
            warning(ctxt, "failed to load external entity \"%s\"\n", ID);
        }
    }
    return nullptr;
}

void freePaths(void) {
    for (int i = 0; i < nbpaths; i++) {
        pathDeallocators[i](paths[i]);
        paths[i] = nullptr;
    }
    nbpaths = 0;
}
