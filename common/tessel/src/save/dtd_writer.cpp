// save: the document type declaration and its internal subset, written back in order.
#include <tessel/entities.h>
#include <tessel/hash.h>

#include <cctype>
#include <cstring>

#include "core/alloc.h"
#include "save/serializer.h"

namespace tessel::save {

namespace {

std::string_view sv(const xmlChar *s) {
    return core::view(s);
}

struct NotationScan {
    Out *out;
};

void writeNotation(void *payload, void *data, const xmlChar *) {
    auto *nota = static_cast<const xmlNotation *>(payload);
    Out &out = *static_cast<NotationScan *>(data)->out;
    if (nota == nullptr || nota->name == nullptr) return;
    out.put("<!NOTATION ");
    out.put(nota->name);
    if (nota->PublicID != nullptr) {
        out.put(" PUBLIC ");
        writeQuoted(out, sv(nota->PublicID));
        if (nota->SystemID != nullptr) {
            out.put(' ');
            writeQuoted(out, sv(nota->SystemID));
        }
    } else if (nota->SystemID != nullptr) {
        out.put(" SYSTEM ");
        writeQuoted(out, sv(nota->SystemID));
    }
    out.put(">\n");
}

// True when s, at an '&', starts a character reference.
bool startsCharRef(std::string_view s) {
    std::size_t i = 1;
    if (i >= s.size() || s[i] != '#') return false;
    ++i;
    bool hex = i < s.size() && s[i] == 'x';
    if (hex) ++i;
    std::size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) ||
                            (hex && std::isxdigit(static_cast<unsigned char>(s[i])))))
        ++i;
    return i > start && i < s.size() && s[i] == ';';
}

// True when s, at an '&', starts an entity reference.
bool startsEntityRef(std::string_view s) {
    std::size_t i = 1;
    std::size_t start = i;
    while (i < s.size() && s[i] != ';' && s[i] != '&' && s[i] != '%' && s[i] != '"' &&
           s[i] != '\'' && s[i] != '<' && s[i] != '#' &&
           !std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    return i > start && i < s.size() && s[i] == ';';
}

// A character that must be written as a reference inside an entity value:
// one that a reader would normalise (CR; under XML 1.1 also NEL and U+2028)
// or refuse (the XML 1.1 restricted characters). Returns the code point and
// sets len to its bytes, or returns 0.
unsigned int needsReference(std::string_view s, std::size_t i, bool xml11, std::size_t &len) {
    auto b = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b == '\r') return b;
    if (!xml11) return 0;
    if ((b >= 0x01 && b < 0x20 && b != '\t' && b != '\n') || b == 0x7F) return b;
    auto b1 = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0u;
    auto b2 = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0u;
    if (b == 0xC2 && b1 >= 0x80 && b1 <= 0x9F) {
        len = 2;
        return b1;
    }
    if (b == 0xE2 && b1 == 0x80 && b2 == 0xA8) {
        len = 3;
        return 0x2028;
    }
    return 0;
}

// An entity value rebuilt from the replacement text, so that reading it
// gives the same replacement text again: the quote and % would end or
// change the literal; character references were expanded already, so text
// that looks like one is literal and its '&' is escaped; entity references
// are kept, as they were when the value was read.
void writeEntityContent(Out &out, std::string_view s, bool xml11) {
    out.put('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char *repl = nullptr;
        std::size_t len = 1;
        unsigned int cp = 0;
        if (s[i] == '"')
            repl = "&#x22;";
        else if (s[i] == '%')
            repl = "&#x25;";
        else if (s[i] == '&' && !startsEntityRef(s.substr(i)))
            repl = "&#x26;";
        else
            cp = needsReference(s, i, xml11, len);
        if (repl == nullptr && cp == 0) {
            ++i;
            continue;
        }
        out.put(s.substr(run, i - run));
        if (repl != nullptr)
            out.put(repl);
        else
            writeHexCharRef(out, cp);
        i += len;
        run = i;
    }
    out.put(s.substr(run));
    out.put('"');
}

// A default value between quotes. The stored default keeps its references:
// every '&' there starts one (a literal ampersand is stored as "&#38;"), so
// only a stray one is escaped.
void writeAttrDefault(Out &out, std::string_view s, bool xml11) {
    out.put('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') continue;
        writeEscaped(out, s.substr(run, i - run), EscapeKind::Attribute, false, xml11);
        std::string_view rest = s.substr(i);
        out.put(startsCharRef(rest) || startsEntityRef(rest) ? std::string_view("&")
                                                             : std::string_view("&#38;"));
        run = i + 1;
    }
    writeEscaped(out, s.substr(run), EscapeKind::Attribute, false, xml11);
    out.put('"');
}

}  // namespace

void Serializer::externalId(const xmlChar *publicId, const xmlChar *systemId) {
    if (publicId != nullptr) {
        out_.put(" PUBLIC ");
        writeQuoted(out_, sv(publicId));
        if (systemId != nullptr) {
            out_.put(' ');
            writeQuoted(out_, sv(systemId));
        }
    } else if (systemId != nullptr) {
        out_.put(" SYSTEM ");
        writeQuoted(out_, sv(systemId));
    }
}

void Serializer::dtd(const xmlDtd *dtd) {
    out_.put("<!DOCTYPE ");
    out_.put(dtd->name);
    externalId(dtd->ExternalID, dtd->SystemID);
    bool internal = dtd->doc == nullptr || dtd->doc->intSubset == dtd;
    auto *notations = static_cast<xmlHashTablePtr>(dtd->notations);
    bool hasNotations = internal && notations != nullptr && xmlHashSize(notations) > 0;
    if (dtd->children == nullptr && !hasNotations) {
        out_.put('>');
        return;
    }
    out_.put(" [\n");
    if (hasNotations) {
        NotationScan scan{&out_};
        xmlHashScan(notations, writeNotation, &scan);
    }
    for (const xmlNode *c = dtd->children; c != nullptr && !out_.failed(); c = c->next) {
        switch (c->type) {
            case XML_ELEMENT_DECL:
            case XML_ATTRIBUTE_DECL:
            case XML_ENTITY_DECL:
                declaration(c);
                break;
            case XML_ENTITY_REF_NODE:
                // A parameter-entity reference kept in the internal subset.
                out_.put('%');
                out_.put(c->name);
                out_.put(";\n");
                break;
            case XML_COMMENT_NODE:
                comment(c);
                out_.put('\n');
                break;
            case XML_PI_NODE:
                pi(c);
                out_.put('\n');
                break;
            case XML_TEXT_NODE:
                break;
            default:
                break;
        }
    }
    out_.put("]>");
}

void Serializer::declaration(const xmlNode *decl) {
    switch (decl->type) {
        case XML_ELEMENT_DECL:
            elementDecl(reinterpret_cast<const xmlElement *>(decl));
            break;
        case XML_ATTRIBUTE_DECL:
            attributeDecl(reinterpret_cast<const xmlAttribute *>(decl));
            break;
        case XML_ENTITY_DECL:
            entityDecl(reinterpret_cast<const xmlEntity *>(decl));
            break;
        default:
            break;
    }
}

void Serializer::elementDecl(const xmlElement *decl) {
    // A placeholder made by an attribute-list declaration has no ELEMENT form.
    if (decl->etype == XML_ELEMENT_TYPE_UNDEFINED) return;
    out_.put("<!ELEMENT ");
    if (decl->prefix != nullptr) {
        out_.put(decl->prefix);
        out_.put(':');
    }
    out_.put(decl->name);
    out_.put(' ');
    switch (decl->etype) {
        case XML_ELEMENT_TYPE_EMPTY:
            out_.put("EMPTY");
            break;
        case XML_ELEMENT_TYPE_ANY:
            out_.put("ANY");
            break;
        case XML_ELEMENT_TYPE_MIXED:
        case XML_ELEMENT_TYPE_ELEMENT:
            contentModel(decl->content);
            break;
        default:
            break;
    }
    out_.put(">\n");
}

void Serializer::contentModel(const xmlElementContent *root) {
    if (root == nullptr) {
        out_.put("(#PCDATA)");
        return;
    }
    auto occur = [this](const xmlElementContent *c) {
        switch (c->ocur) {
            case XML_ELEMENT_CONTENT_OPT:
                out_.put('?');
                break;
            case XML_ELEMENT_CONTENT_MULT:
                out_.put('*');
                break;
            case XML_ELEMENT_CONTENT_PLUS:
                out_.put('+');
                break;
            default:
                break;
        }
    };
    // A group continues its parent's list (no parentheses of its own) when it
    // is of the same kind and occurs once: (a , (b , c)) and (a , b , c) mean
    // the same, and mixed content must come out flat.
    auto continues = [](const xmlElementContent *c, const xmlElementContent *parent) {
        return parent != nullptr && parent->type == c->type && c->ocur == XML_ELEMENT_CONTENT_ONCE;
    };
    bool leafRoot =
        root->type == XML_ELEMENT_CONTENT_PCDATA || root->type == XML_ELEMENT_CONTENT_ELEMENT;
    if (leafRoot) {
        out_.put('(');
        if (root->type == XML_ELEMENT_CONTENT_PCDATA) {
            out_.put("#PCDATA");
        } else {
            if (root->prefix != nullptr) {
                out_.put(root->prefix);
                out_.put(':');
            }
            out_.put(root->name);
        }
        out_.put(')');
        occur(root);
        return;
    }
    // Explicit stack of (node, parent, stage): stage 0 opens, 1 writes the
    // separator after c1, 2 closes.
    struct Step {
        const xmlElementContent *node;
        const xmlElementContent *parent;
        int stage;
    };
    core::Vector<Step> stack;
    stack.push_back(Step{root, nullptr, 0});
    while (!stack.empty() && !out_.failed()) {
        Step &st = stack.back();
        const xmlElementContent *c = st.node;
        if (c->type == XML_ELEMENT_CONTENT_PCDATA) {
            out_.put("#PCDATA");
            stack.pop_back();
            continue;
        }
        if (c->type == XML_ELEMENT_CONTENT_ELEMENT) {
            if (c->prefix != nullptr) {
                out_.put(c->prefix);
                out_.put(':');
            }
            out_.put(c->name);
            occur(c);
            stack.pop_back();
            continue;
        }
        if (st.stage == 0) {
            if (!continues(c, st.parent)) out_.put('(');
            st.stage = 1;
            if (c->c1 != nullptr) stack.push_back(Step{c->c1, c, 0});
            continue;
        }
        if (st.stage == 1) {
            st.stage = 2;
            if (c->c1 != nullptr && c->c2 != nullptr)
                out_.put(c->type == XML_ELEMENT_CONTENT_SEQ ? " , " : " | ");
            if (c->c2 != nullptr) stack.push_back(Step{c->c2, c, 0});
            continue;
        }
        if (!continues(c, st.parent)) {
            out_.put(')');
            occur(c);
        }
        stack.pop_back();
    }
}

void Serializer::attributeDecl(const xmlAttribute *decl) {
    out_.put("<!ATTLIST ");
    out_.put(decl->elem);
    out_.put(' ');
    if (decl->prefix != nullptr) {
        out_.put(decl->prefix);
        out_.put(':');
    }
    out_.put(decl->name);
    static constexpr const char *kTypes[] = {nullptr,     " CDATA",  " ID",       " IDREF",
                                             " IDREFS",   " ENTITY", " ENTITIES", " NMTOKEN",
                                             " NMTOKENS", nullptr,   " NOTATION"};
    int t = static_cast<int>(decl->atype);
    if (t >= 1 && t <= 10 && kTypes[t] != nullptr) out_.put(kTypes[t]);
    if (decl->atype == XML_ATTRIBUTE_ENUMERATION || decl->atype == XML_ATTRIBUTE_NOTATION) {
        out_.put(" (");
        for (const xmlEnumeration *e = decl->tree; e != nullptr; e = e->next) {
            out_.put(e->name);
            if (e->next != nullptr) out_.put('|');
        }
        out_.put(')');
    }
    switch (decl->def) {
        case XML_ATTRIBUTE_REQUIRED:
            out_.put(" #REQUIRED");
            break;
        case XML_ATTRIBUTE_IMPLIED:
            out_.put(" #IMPLIED");
            break;
        case XML_ATTRIBUTE_FIXED:
            out_.put(" #FIXED ");
            writeAttrDefault(out_, sv(decl->defaultValue), opts_.xml11);
            break;
        default:
            if (decl->defaultValue != nullptr) {
                out_.put(' ');
                writeAttrDefault(out_, sv(decl->defaultValue), opts_.xml11);
            }
            break;
    }
    out_.put(">\n");
}

void Serializer::entityDecl(const xmlEntity *ent) {
    if (ent->etype == XML_INTERNAL_PREDEFINED_ENTITY) return;
    out_.put("<!ENTITY ");
    if (ent->etype == XML_INTERNAL_PARAMETER_ENTITY || ent->etype == XML_EXTERNAL_PARAMETER_ENTITY)
        out_.put("% ");
    out_.put(ent->name);
    switch (ent->etype) {
        case XML_INTERNAL_GENERAL_ENTITY:
        case XML_INTERNAL_PARAMETER_ENTITY:
            out_.put(' ');
            if (ent->orig != nullptr)
                writeQuoted(out_, sv(ent->orig));
            else
                writeEntityContent(out_, sv(ent->content), opts_.xml11);
            break;
        case XML_EXTERNAL_GENERAL_PARSED_ENTITY:
        case XML_EXTERNAL_PARAMETER_ENTITY:
            externalId(ent->ExternalID, ent->SystemID);
            break;
        case XML_EXTERNAL_GENERAL_UNPARSED_ENTITY:
            externalId(ent->ExternalID, ent->SystemID);
            // The notation name of an unparsed entity is kept as its content.
            if (ent->content != nullptr) {
                out_.put(" NDATA ");
                out_.put(ent->content);
            }
            break;
        default:
            break;
    }
    out_.put(">\n");
}

}  // namespace tessel::save
