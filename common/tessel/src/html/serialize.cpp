// HTML serialisation: void, raw text and escapable elements, attribute
// escaping, template contents, the charset meta and optional indentation.
#include "html/serialize.h"

#include <tessel/xmlstring.h>

#include <cstdio>
#include <cstring>

#include "html/tags.h"

namespace tessel::html {

namespace {

using core::String;

std::string_view sv(const xmlChar *s) {
    return s ? std::string_view(reinterpret_cast<const char *>(s)) : std::string_view();
}

bool isHtml(xmlNodePtr n) {
    return n->type == XML_ELEMENT_NODE && n->ns == nullptr;
}

bool isVoid(Tag t) {
    switch (t) {
        case Tag::Area:
        case Tag::Base:
        case Tag::Basefont:
        case Tag::Bgsound:
        case Tag::Br:
        case Tag::Col:
        case Tag::Embed:
        case Tag::Frame:
        case Tag::Hr:
        case Tag::Img:
        case Tag::Input:
        case Tag::Keygen:
        case Tag::Link:
        case Tag::Meta:
        case Tag::Param:
        case Tag::Source:
        case Tag::Track:
        case Tag::Wbr:
            return true;
        default:
            return false;
    }
}

bool isRawText(Tag t) {
    return t == Tag::Style || t == Tag::Script || t == Tag::Xmp || t == Tag::Iframe ||
           t == Tag::Noembed || t == Tag::Noframes || t == Tag::Plaintext;
}

bool isBlock(Tag t) {
    switch (t) {
        case Tag::Html:
        case Tag::Head:
        case Tag::Body:
        case Tag::Div:
        case Tag::P:
        case Tag::Ul:
        case Tag::Ol:
        case Tag::Li:
        case Tag::Dl:
        case Tag::Dt:
        case Tag::Dd:
        case Tag::Table:
        case Tag::Thead:
        case Tag::Tbody:
        case Tag::Tfoot:
        case Tag::Tr:
        case Tag::Td:
        case Tag::Th:
        case Tag::Caption:
        case Tag::Colgroup:
        case Tag::Col:
        case Tag::Form:
        case Tag::Fieldset:
        case Tag::H1:
        case Tag::H2:
        case Tag::H3:
        case Tag::H4:
        case Tag::H5:
        case Tag::H6:
        case Tag::Header:
        case Tag::Footer:
        case Tag::Section:
        case Tag::Article:
        case Tag::Aside:
        case Tag::Nav:
        case Tag::Main:
        case Tag::Address:
        case Tag::Blockquote:
        case Tag::Figure:
        case Tag::Figcaption:
        case Tag::Hr:
        case Tag::Pre:
        case Tag::Title:
        case Tag::Meta:
        case Tag::Link:
        case Tag::Script:
        case Tag::Style:
        case Tag::Base:
        case Tag::Noscript:
        case Tag::Template:
        case Tag::Details:
        case Tag::Summary:
        case Tag::Dialog:
        case Tag::Menu:
        case Tag::Center:
        case Tag::Frameset:
        case Tag::Frame:
        case Tag::Noframes:
        case Tag::Search:
        case Tag::Hgroup:
        case Tag::Dir:
        case Tag::Listing:
            return true;
        default:
            return false;
    }
}

Tag tagOfNode(xmlNodePtr n) {
    return isHtml(n) ? tagOf(sv(n->name)) : Tag::Other;
}

void escapeText(String &out, std::string_view s, bool attribute) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char *rep = nullptr;
        size_t skip = 1;
        char c = s[i];
        if (c == '&') {
            rep = "&amp;";
        } else if (c == '<') {
            rep = "&lt;";
        } else if (c == '>') {
            rep = "&gt;";
        } else if (c == '"' && attribute) {
            rep = "&quot;";
        } else if (c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            rep = "&nbsp;";
            skip = 2;
        }
        if (rep == nullptr) continue;
        out.append(s.substr(start, i - start));
        out.append(rep);
        i += skip - 1;
        start = i + 1;
    }
    out.append(s.substr(start));
}

bool declaresCharset(xmlNodePtr n) {
    if (tagOfNode(n) != Tag::Meta) return false;
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
        if (xmlStrEqual(a->name, BAD_CAST "charset")) return true;
        if (xmlStrEqual(a->name, BAD_CAST "http-equiv") && a->children != nullptr &&
            xmlStrcasecmp(a->children->content, BAD_CAST "content-type") == 0)
            return true;
    }
    return false;
}

std::string_view attributeName(xmlAttrPtr a, String &scratch) {
    if (a->ns == nullptr || a->ns->href == nullptr) return sv(a->name);
    std::string_view uri = sv(a->ns->href);
    scratch.clear();
    if (uri == kXmlNs) {
        scratch.append("xml:");
    } else if (uri == kXmlnsNs) {
        if (sv(a->name) == "xmlns") return "xmlns";
        scratch.append("xmlns:");
    } else if (uri == kXlinkNs) {
        scratch.append("xlink:");
    } else if (a->ns->prefix != nullptr) {
        scratch.append(sv(a->ns->prefix));
        scratch.push_back(':');
    }
    scratch.append(sv(a->name));
    return scratch;
}

// Children of n that formatting may put on lines of their own: block-level
// elements, comments and white space only, outside pre-formatted content.
bool formattable(xmlNodePtr n) {
    if (n->type == XML_ELEMENT_NODE) {
        Tag t = tagOfNode(n);
        if (!isHtml(n) || t == Tag::Pre || t == Tag::Textarea || t == Tag::Listing ||
            isRawText(t) || t == Tag::Title)
            return false;
    }
    bool any = false;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            for (const xmlChar *p = c->content; p && *p; ++p)
                if (*p != ' ' && *p != '\n' && *p != '\t' && *p != '\r' && *p != '\f') return false;
            continue;
        }
        if (c->type == XML_ELEMENT_NODE && !isBlock(tagOfNode(c))) return false;
        any = true;
    }
    return any;
}

class Writer {
  public:
    Writer(const SerializeOptions &o, String &out) : opts_(o), out_(out) {}

    void run(xmlNodePtr root) {
        struct Frame {
            xmlNodePtr node;
            bool closing;
            int depth;
            bool indent;  // this node sits on a line of its own
        };
        core::Vector<Frame> stack;
        stack.push_back({root, false, 0, false});
        while (!stack.empty()) {
            Frame f = stack.back();
            stack.pop_back();
            xmlNodePtr n = f.node;
            if (f.closing) {
                if (f.indent) newline(f.depth);
                out_.append("</");
                out_.append(sv(n->name));
                out_.push_back('>');
                continue;
            }
            bool children = false;
            bool childIndent = false;
            switch (n->type) {
                case XML_DOCUMENT_NODE:
                case XML_HTML_DOCUMENT_NODE:
                case XML_DOCUMENT_FRAG_NODE:
                    children = true;
                    break;
                case XML_DTD_NODE:
                    doctype(reinterpret_cast<xmlDtdPtr>(n));
                    break;
                case XML_ELEMENT_NODE:
                    children = startTag(n);
                    childIndent =
                        children && opts_.format &&
                        (formattable(n) || (tagOfNode(n) == Tag::Head && opts_.charset != nullptr &&
                                            n->children == nullptr));
                    break;
                case XML_TEXT_NODE:
                case XML_CDATA_SECTION_NODE:
                    text(n);
                    break;
                case XML_COMMENT_NODE:
                    if (f.indent) newline(f.depth);
                    out_.append("<!--");
                    out_.append(sv(n->content));
                    out_.append("-->");
                    break;
                case XML_PI_NODE:
                    out_.append("<?");
                    out_.append(sv(n->name));
                    if (n->content != nullptr && *n->content) {
                        out_.push_back(' ');
                        out_.append(sv(n->content));
                    }
                    out_.push_back('>');
                    break;
                case XML_ENTITY_REF_NODE:
                    out_.push_back('&');
                    out_.append(sv(n->name));
                    out_.push_back(';');
                    break;
                default:
                    break;
            }
            if (!children) continue;
            bool isDoc = n->type != XML_ELEMENT_NODE;
            if (!isDoc) stack.push_back({n, true, f.depth, childIndent});
            // Children in reverse so the first comes off the stack first.
            core::Vector<Frame> kids;
            for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
                if (childIndent && c->type == XML_TEXT_NODE) continue;
                if (!isDoc && headMeta_ && declaresCharset(c)) continue;
                kids.push_back({c, false, isDoc ? 0 : f.depth + 1, childIndent});
            }
            if (!isDoc && tagOfNode(n) == Tag::Head && opts_.charset != nullptr) {
                // The meta declaring the output's charset comes first.
                if (childIndent) newline(f.depth + 1);
                out_.append("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=");
                out_.append(opts_.charset);
                out_.append("\">");
            }
            for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
        }
    }

  private:
    void newline(int depth) {
        out_.push_back('\n');
        for (int i = 0; i < depth; ++i) out_.append("  ");
    }

    void doctype(xmlDtdPtr d) {
        out_.append("<!DOCTYPE ");
        out_.append(sv(d->name));
        if (d->ExternalID != nullptr) {
            out_.append(" PUBLIC \"");
            out_.append(sv(d->ExternalID));
            out_.push_back('"');
            if (d->SystemID != nullptr) {
                out_.append(" \"");
                out_.append(sv(d->SystemID));
                out_.push_back('"');
            }
        } else if (d->SystemID != nullptr) {
            out_.append(" SYSTEM \"");
            out_.append(sv(d->SystemID));
            out_.push_back('"');
        }
        out_.append(">\n");
    }

    // Writes the start tag; true when the children and end tag follow.
    bool startTag(xmlNodePtr n) {
        xmlNodePtr parent = n->parent;
        bool lineOfOwn = opts_.format && parent != nullptr && parent->type == XML_ELEMENT_NODE &&
                         formattableCached(parent);
        if (lineOfOwn) newline(depthOf(n));
        out_.push_back('<');
        out_.append(sv(n->name));
        String scratch;
        for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
            out_.push_back(' ');
            out_.append(attributeName(a, scratch));
            out_.append("=\"");
            for (xmlNodePtr c = a->children; c != nullptr; c = c->next)
                if (c->content != nullptr) escapeText(out_, sv(c->content), true);
            out_.push_back('"');
        }
        out_.push_back('>');
        Tag t = tagOfNode(n);
        if (isHtml(n) && isVoid(t)) return false;
        if (isHtml(n) && (t == Tag::Pre || t == Tag::Textarea || t == Tag::Listing) &&
            n->children != nullptr && n->children->type == XML_TEXT_NODE &&
            n->children->content != nullptr && n->children->content[0] == '\n')
            out_.push_back('\n');
        headMeta_ = t == Tag::Head && opts_.charset != nullptr;
        return true;
    }

    bool formattableCached(xmlNodePtr parent) {
        if (parent != lastParent_) {
            lastParent_ = parent;
            lastFormattable_ = formattable(parent);
        }
        return lastFormattable_;
    }

    int depthOf(xmlNodePtr n) {
        int d = 0;
        for (xmlNodePtr p = n->parent; p != nullptr && p->type == XML_ELEMENT_NODE; p = p->parent)
            ++d;
        return d;
    }

    void text(xmlNodePtr n) {
        xmlNodePtr parent = n->parent;
        if (parent != nullptr && isHtml(parent) && isRawText(tagOfNode(parent))) {
            out_.append(sv(n->content));
            return;
        }
        escapeText(out_, sv(n->content), false);
    }

    const SerializeOptions &opts_;
    String &out_;
    bool headMeta_ = false;
    xmlNodePtr lastParent_ = nullptr;
    bool lastFormattable_ = false;
};

}  // namespace

void serializeNode(xmlNodePtr node, const SerializeOptions &opts, String &out) {
    Writer w(opts, out);
    w.run(node);
    if (opts.format && !out.empty() && out.back() != '\n') out.push_back('\n');
}

}  // namespace tessel::html
