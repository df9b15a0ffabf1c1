// Making, finding and releasing converters: static built-ins, per-caller objects for stateful ones.
#include "encoding/handler.h"
#include "encoding/names.h"

#include <tessel/encoding.h>
#include <tessel/xmlmemory.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace tessel::encoding {

namespace {

// One shared, immutable handler per built-in form; the *Any entries are
// never handed out (those forms carry state) but keep the indices aligned.
template <size_t... I>
constexpr std::array<xmlCharEncodingHandler, sizeof...(I)> makeBuiltins(std::index_sequence<I...>) {
    return {{{kBuiltinForms[I].name, kBuiltinForms[I].codec, false, kBuiltinForms[I].codec, false,
              nullptr, nullptr}...}};
}
constinit std::array<xmlCharEncodingHandler, kBuiltinFormCount> gBuiltins =
    makeBuiltins(std::make_index_sequence<kBuiltinFormCount>());

bool carriesState(Codec codec) noexcept {
    return codec == Codec::Utf16Any || codec == Codec::Ucs2Any || codec == Codec::Ucs4Any ||
           codec == Codec::Iconv;
}

// A handler of the caller's own: the object and its name in one block.
xmlCharEncodingHandler *newHandler(std::string_view name, Codec codec) noexcept {
    void *block = xmlMalloc(sizeof(xmlCharEncodingHandler) + name.size() + 1);
    if (block == nullptr) return nullptr;
    auto *h = static_cast<xmlCharEncodingHandler *>(block);
    char *text = reinterpret_cast<char *>(h + 1);
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    text[name.size()] = '\0';
    *h = xmlCharEncodingHandler{text, codec, true, codec, false, nullptr, nullptr};
    return h;
}

xmlCharEncodingHandler *builtinHandler(int form) noexcept {
    if (form < 0) return nullptr;
    const BuiltinForm &f = kBuiltinForms[form];
    if (carriesState(f.codec)) return newHandler(f.name, f.codec);
    return &gBuiltins[static_cast<size_t>(form)];
}

bool tryOpen(xmlCharEncodingHandler *h, std::string_view name) noexcept {
    char buf[kMaxNameLength + 1];
    if (name.size() > kMaxNameLength) return false;
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = '\0';
    return openIconv(h, buf);
}

// An iconv handler named as the caller asked (upper-cased), opened under that
// name or under a name the system knows for the same encoding.
xmlCharEncodingHandler *iconvHandler(std::string_view name, bool &noMemory) noexcept;

xmlCharEncodingHandler *iconvHandler(std::string_view name) noexcept {
    bool noMemory = false;
    return iconvHandler(name, noMemory);
}

xmlCharEncodingHandler *iconvHandler(std::string_view name, bool &noMemory) noexcept {
    xmlCharEncodingHandler *h = newHandler(name, Codec::Iconv);
    if (h == nullptr) {
        noMemory = true;
        return nullptr;
    }
    if (tryOpen(h, name)) return h;
    if (const char *alt = iconvAlternative(name); alt != nullptr && tryOpen(h, alt)) return h;
    // IBM01140 and the like: code page numbers written with a leading zero.
    for (std::string_view prefix : {std::string_view("IBM0"), std::string_view("CP0")}) {
        if (name.size() > prefix.size() && sameName(name.substr(0, prefix.size()), prefix)) {
            char buf[kMaxNameLength + 1];
            const size_t head = prefix.size() - 1;
            std::memcpy(buf, name.data(), head);
            std::memcpy(buf + head, name.data() + prefix.size(), name.size() - prefix.size());
            buf[name.size() - 1] = '\0';
            if (openIconv(h, buf)) return h;
        }
    }
    xmlFree(h);
    return nullptr;
}

}  // namespace

}  // namespace tessel::encoding

using namespace tessel::encoding;

const char *xmlCharEncodingHandlerName(const xmlCharEncodingHandler *handler) {
    return handler == nullptr ? nullptr : handler->name;
}

int xmlLookupCharEncodingHandler(const char *name, xmlCharEncodingHandlerPtr *out) {
    if (out == nullptr) return XML_ERR_ARGUMENT;
    *out = nullptr;
    if (name == nullptr) return XML_ERR_ARGUMENT;
    std::string_view n(name);
    char resolved[kMaxNameLength + 1];
    if (resolveAlias(n, resolved)) n = resolved;
    if (!acceptableName(n)) return XML_ERR_UNSUPPORTED_ENCODING;
    const int form = findBuiltinForm(n);
    bool noMemory = false;
    if (form >= 0) {
        *out = builtinHandler(form);
        noMemory = *out == nullptr;
    } else {
        *out = iconvHandler(n, noMemory);
    }
    if (*out != nullptr) return XML_ERR_OK;
    return noMemory ? XML_ERR_NO_MEMORY : XML_ERR_UNSUPPORTED_ENCODING;
}

xmlCharEncodingHandlerPtr xmlFindCharEncodingHandler(const char *name) {
    xmlCharEncodingHandlerPtr h = nullptr;
    xmlLookupCharEncodingHandler(name, &h);
    return h;
}

xmlCharEncodingHandlerPtr xmlGetCharEncodingHandler(xmlCharEncoding enc) {
    switch (enc) {
        case XML_CHAR_ENCODING_UTF16LE:
        case XML_CHAR_ENCODING_UTF16BE:
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
        case XML_CHAR_ENCODING_UCS2:
        case XML_CHAR_ENCODING_8859_1:
        case XML_CHAR_ENCODING_ASCII:
            return builtinHandler(findBuiltinForm(xmlGetCharEncodingName(enc)));
        case XML_CHAR_ENCODING_EBCDIC:
            // Enough to read the XML declaration: its characters sit at the
            // same places in every EBCDIC code page; the declared page takes
            // over after it.
            return iconvHandler("IBM037");
        case XML_CHAR_ENCODING_8859_2:
        case XML_CHAR_ENCODING_8859_3:
        case XML_CHAR_ENCODING_8859_4:
        case XML_CHAR_ENCODING_8859_5:
        case XML_CHAR_ENCODING_8859_6:
        case XML_CHAR_ENCODING_8859_7:
        case XML_CHAR_ENCODING_8859_8:
        case XML_CHAR_ENCODING_8859_9:
        case XML_CHAR_ENCODING_2022_JP:
        case XML_CHAR_ENCODING_SHIFT_JIS:
        case XML_CHAR_ENCODING_EUC_JP:
            return iconvHandler(xmlGetCharEncodingName(enc));
        default:
            // UTF-8 and "not known yet" need no converter.
            return nullptr;
    }
}

int xmlCharEncCloseFunc(xmlCharEncodingHandler *handler) {
    if (handler == nullptr) return -1;
    if (!handler->allocated) return 0;
    if (handler->codec == Codec::Iconv) closeIconv(handler);
    xmlFree(handler);
    return 0;
}

void xmlInitCharEncodingHandlers(void) {
    // The built-in handlers are constant data and iconv handlers are made on
    // demand: nothing to set up.
}

void xmlCleanupCharEncodingHandlers(void) {
    xmlCleanupEncodingAliases();
}
