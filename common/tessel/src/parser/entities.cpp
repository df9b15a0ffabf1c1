// Entity references: lookup through the handler table with the rules for
// undeclared entities, amplification accounting, and inputs for entity
// replacement text (internal text or external resources).
#include <tessel/entities.h>
#include <tessel/sax2.h>
#include <tessel/uri.h>
#include <tessel/xmlmemory.h>

#include "core/hashing.h"
#include "io/internal.h"
#include "parser/internal.h"
#include "parser/state.h"

namespace tessel::parser {

// WFC: Entity Declared applies when the document has no external subset
// and no parameter-entity references, or says standalone='yes'.
bool Parser::entityIsDeclaredContext() const {
    return ctxt->standalone == 1 || (ctxt->hasExternalSubset == 0 && ctxt->hasPErefs == 0);
}

void Parser::account(unsigned long long bytes, const xmlChar *at) {
    expandedBytes += bytes;
    ctxt->sizeentcopy += static_cast<unsigned long>(bytes);
    ++ctxt->nbentities;
    if (ctxt->options & XML_PARSE_HUGE) return;
    unsigned long long consumed = 0;
    if (ctxt->inputNr > 0) {
        xmlParserInputPtr d = ctxt->inputTab[0];
        consumed = d->consumed + static_cast<unsigned long long>(d->cur - d->base);
    }
    consumed += ctxt->sizeentities;
    if (expandedBytes > limits::kAmplificationThreshold &&
        expandedBytes > consumed * limits::kAmplificationFactor) {
        fatal(at, XML_ERR_ENTITY_AMPLIFICATION, "%s",
              "Maximum entity amplification factor exceeded (entity expansion is more than ten "
              "times the input; the huge option lifts the limit)");
    }
}

xmlEntityPtr Parser::getEntity(const xmlChar *name, const xmlChar *at, bool inAttr) {
    xmlEntityPtr ent = nullptr;
    if (!(ctxt->options & XML_PARSE_OLDSAX)) ent = xmlGetPredefinedEntity(name);
    if (ent != nullptr) return ent;
    if (ctxt->sax != nullptr && ctxt->sax->getEntity != nullptr) {
        // In content the library's own lookup answers the same for a name
        // every time (declarations are over, and a standalone document's
        // lookups report, so those are left alone): remember its answers.
        bool cacheable = ctxt->sax->getEntity == xmlSAX2GetEntity && stage == Stage::Content &&
                         ctxt->inSubset == 0 && ctxt->myDoc != nullptr &&
                         ctxt->myDoc->standalone != 1 && fastPaths;
        EntitySlot *slot = cacheable ? &entityCache[core::pointerSlot(name, 6)] : nullptr;
        if (slot != nullptr && slot->name == name && slot->doc == ctxt->myDoc) {
            ent = slot->ent;
        } else {
            ent = ctxt->sax->getEntity(ud(), name);
            checkStop();
            if (slot != nullptr) *slot = EntitySlot{name, ctxt->myDoc, ent};
        }
    }
    if (ent == nullptr) ent = xmlGetPredefinedEntity(name);
    if (ent == nullptr) {
        // A handler table without an entity lookup keeps no entities: a
        // reference to one the document declares is simply not expanded.
        bool keptByNobody = ctxt->sax == nullptr || ctxt->sax->getEntity == nullptr;
        if (keptByNobody && entDeclExternal.find(name) != entDeclExternal.end()) return nullptr;
        if (entityIsDeclaredContext()) {
            fatalRecoverable(at, XML_ERR_UNDECLARED_ENTITY, "Entity '%s' not defined",
                             reinterpret_cast<const char *>(name));
        } else {
            error(at, XML_WAR_UNDECLARED_ENTITY, XML_ERR_WARNING, XML_FROM_PARSER,
                  "Entity '%s' not defined", reinterpret_cast<const char *>(name));
            if (ctxt->validate)
                validityError(at, XML_WAR_UNDECLARED_ENTITY, "Entity '%s' not defined",
                              reinterpret_cast<const char *>(name));
        }
        return nullptr;
    }
    if (ctxt->standalone == 1) {
        auto it = entDeclExternal.find(ent->name);
        if (it != entDeclExternal.end() && it->second)
            fatalRecoverable(at, XML_ERR_NOT_STANDALONE,
                             "Entity '%s' declared in the external subset, document is standalone",
                             reinterpret_cast<const char *>(name));
    }
    switch (ent->etype) {
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
            fatal(at, XML_ERR_UNPARSED_ENTITY, "Entity reference to unparsed entity %s",
                  reinterpret_cast<const char *>(name));
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
            if (inAttr)
                fatal(at, XML_ERR_ENTITY_IS_EXTERNAL, "Attribute references external entity '%s'",
                      reinterpret_cast<const char *>(name));
            break;
        case XML_INTERNAL_PARAMETER_ENTITY:
        case XML_EXTERNAL_PARAMETER_ENTITY:
            fatal(at, XML_ERR_ENTITY_IS_PARAMETER, "%s", "Attempt to reference a parameter entity");
        default:
            break;
    }
    return ent;
}

xmlEntityPtr Parser::getPE(const xmlChar *name, const xmlChar *at) {
    xmlEntityPtr ent = nullptr;
    if (ctxt->sax != nullptr && ctxt->sax->getParameterEntity != nullptr) {
        ent = ctxt->sax->getParameterEntity(ud(), name);
        checkStop();
    }
    if (ent == nullptr) {
        // As for general entities: a table that keeps none cannot supply it.
        bool keptByNobody = ctxt->sax == nullptr || ctxt->sax->getParameterEntity == nullptr;
        if (keptByNobody && peDeclared.find(name) != peDeclared.end()) {
            ctxt->hasPErefs = 1;
            hasPERefs = true;
            return nullptr;
        }
        // For a parameter-entity reference, Entity Declared is a validity
        // constraint only (the well-formedness one is about general
        // entities), whatever the subsets hold.
        if (ctxt->validate)
            validityError(at, XML_WAR_UNDECLARED_ENTITY, "PEReference: %%%s; not found",
                          reinterpret_cast<const char *>(name));
        else
            warning(at, XML_WAR_UNDECLARED_ENTITY, "PEReference: %%%s; not found",
                    reinterpret_cast<const char *>(name));
    } else if (ent->etype != XML_INTERNAL_PARAMETER_ENTITY &&
               ent->etype != XML_EXTERNAL_PARAMETER_ENTITY) {
        warning(at, XML_WAR_UNDECLARED_ENTITY, "%s", "Internal: %%%s; is not a parameter entity");
        ent = nullptr;
    }
    ctxt->hasPErefs = 1;
    hasPERefs = true;
    return ent;
}

xmlChar *resolveAgainst(const xmlChar *systemId, const char *base) {
    if (systemId == nullptr) return nullptr;
    std::string_view id(reinterpret_cast<const char *>(systemId));
    // A refusal throws here, where falling back to the identifier as written
    // would look for the wrong file and blame the document.
    core::String out;
    if (base == nullptr || !io::buildUri(id, base, out)) out = id;
    xmlChar *r = io::copyOut(out);
    if (r == nullptr) throw std::bad_alloc();
    return r;
}

// Opens an external resource through resolveEntity or the entity loader,
// reads it whole, checks its text declaration and returns it ready to push.
xmlParserInputPtr Parser::openExternal(const xmlChar *systemId, const xmlChar *publicId,
                                       const xmlChar *base, bool dtd) {
    xmlParserInputPtr in = nullptr;
    core::Owned<xmlChar> uri(resolveAgainst(systemId, reinterpret_cast<const char *>(base)));
    // The identifier is resolved here once, against the entity (or document)
    // whose declaration named it; the library's own resolveEntity would
    // resolve it again against whatever input refers to it.
    if (ctxt->sax != nullptr && ctxt->sax->resolveEntity != nullptr &&
        ctxt->sax->resolveEntity != xmlSAX2ResolveEntity) {
        in = ctxt->sax->resolveEntity(ud(), publicId, dtd ? systemId : uri.get());
        checkStop();
    } else {
        in = xmlLoadExternalEntity(reinterpret_cast<const char *>(uri.get()),
                                   reinterpret_cast<const char *>(publicId), ctxt);
    }
    if (in == nullptr) return nullptr;
    adoptInput(in);  // an input made elsewhere gets our state
    auto *x = ex(in);
    x->external = true;
    if (in->filename == nullptr && uri) {
        in->filename = xmlMemStrdup(reinterpret_cast<char *>(uri.get()));
        if (in->filename == nullptr) {
            freeInput(in);
            throw std::bad_alloc();
        }
    }
    // Read everything, then detect the encoding and read the text
    // declaration with the new input current (errors are located in it).
    pushInput(in);
    try {
        if (in->buf != nullptr) {
            while (!x->final) refill(in);
            settleEncoding(in, true);
        } else {
            x->settled = true;
            x->final = true;
        }
        ctxt->sizeentities += static_cast<unsigned long>(in->end - in->base);
    } catch (...) {
        if (ctxt->input == in) {
            --ctxt->inputNr;
            ctxt->inputTab[ctxt->inputNr] = nullptr;
            ctxt->input = ctxt->inputNr > 0 ? ctxt->inputTab[ctxt->inputNr - 1] : nullptr;
        }
        freeInput(in);
        throw;
    }
    // Leave it to the caller to push again.
    --ctxt->inputNr;
    ctxt->inputTab[ctxt->inputNr] = nullptr;
    ctxt->input = ctxt->inputNr > 0 ? ctxt->inputTab[ctxt->inputNr - 1] : nullptr;
    return in;
}

xmlParserInputPtr Parser::entityInput(xmlEntityPtr ent, const xmlChar *at) {
    if (ent->etype == XML_INTERNAL_GENERAL_ENTITY || ent->etype == XML_INTERNAL_PARAMETER_ENTITY) {
        if (ent->content == nullptr) return nullptr;
        account(static_cast<unsigned long long>(ent->length), at);
        xmlParserInputPtr in = newStringInput(ctxt, ent->content, static_cast<size_t>(ent->length));
        in->entity = ent;
        ex(in)->isPE = ent->etype == XML_INTERNAL_PARAMETER_ENTITY;
        // Internal text, wherever it was declared: a standalone document's
        // reference to an externally declared entity is reported where the
        // reference is resolved (getEntity).
        ex(in)->external = false;
        return in;
    }
    const xmlChar *sys = ent->URI ? ent->URI : ent->SystemID;
    const xmlChar *base = nullptr;
    if (ent->URI == nullptr && ctxt->inputNr > 0)
        base = reinterpret_cast<const xmlChar *>(ctxt->inputTab[0]->filename);
    xmlParserInputPtr in =
        openExternal(sys, ent->ExternalID, base, ent->etype == XML_EXTERNAL_PARAMETER_ENTITY);
    if (in == nullptr) {
        if (ent->etype == XML_EXTERNAL_PARAMETER_ENTITY)
            warning(at, XML_ERR_ENTITY_PROCESSING, "failed to load external entity \"%s\"",
                    reinterpret_cast<const char *>(sys));
        return nullptr;
    }
    in->entity = ent;
    ex(in)->isPE = ent->etype == XML_EXTERNAL_PARAMETER_ENTITY;
    account(static_cast<unsigned long long>(in->end - in->cur), at);
    return in;
}

}  // namespace tessel::parser
