// idmapper: the command line, the batch of additions and removals, the
// lookups and the final save of the default catalog.
#include <tessel/catalog.h>
#include <tessel/globals.h>
#include <tessel/uri.h>
#include <tessel/version.h>
#include <tessel/xmlmemory.h>

#include <cstdio>
#include <cstring>

#include "idmapper.h"

namespace {

const xmlChar *xc(const char *s) {
    return reinterpret_cast<const xmlChar *>(s);
}

bool is(const char *arg, const char *a, const char *b) {
    return std::strcmp(arg, a) == 0 || std::strcmp(arg, b) == 0;
}

bool isAdd(const char *arg) {
    return is(arg, "-add", "--add");
}
bool isDel(const char *arg) {
    return is(arg, "-del", "--del");
}

// Positions past the end of the command line are absent values.
char *argAt(int argc, char **argv, int i) {
    // Stands in for a missing operand with null, so "--add" as the last word of the command line
    // gives null operands instead of reading past argv.
    return i < argc ? argv[i] : nullptr;
}

// Passing null to a printf "%s" is undefined, so messages that may name an absent operand go
// through here.
const char *shown(const char *s) {
    return s != nullptr ? s : "(null)";
}

// Takes ownership of ans, which must not be null: the string is freed once printed, so callers
// must not touch it afterwards.
void printAnswer(xmlChar *ans) {
    std::printf("%s\n", reinterpret_cast<const char *>(ans));
    xmlFree(ans);
}

// Writes an SGML catalog to path, or deletes the file once it holds nothing.
// False when the file could not be written.
bool saveSgml(idmapperPtr catal, const char *path, int &exit_value) {
    if (idmapperIsEmpty(catal)) {
        std::remove(path);
        return true;
    }
    FILE *out = std::fopen(path, "w");
    if (out == nullptr) {
        std::fprintf(stderr, "could not open %s for saving\n", path);
        exit_value = 2;
        // Clearing noout changes the rest of the batch: later SGML operations print their catalog
        // to standard output instead of writing files.
        noout = 0;
        return false;
    }
    xmlACatalogDump(catal, out);
    // Buffered output may fail only when it is flushed at close, so the result of fclose counts
    // too. A false return keeps the caller from updating the super catalog.
    return std::fclose(out) == 0;
}

// Carries out one SGML addition or removal from load to save, so nothing is carried in memory from
// one operation to the next. When adding, a catalog that can't be loaded is replaced by a new one,
// and the super catalog gets a CATALOG entry for file unless no_super_update is set.
void sgmlOperation(bool adding, const char *file, const char *entry, int &exit_value) {
    const char *superPath = superCatalogPath();
    idmapperPtr catal = file != nullptr ? xmlLoadSGMLSuperCatalog(file) : nullptr;
    idmapperPtr super = nullptr;
    if (adding) {
        if (catal == nullptr) catal = xmlNewCatalog(1);
        xmlACatalogAdd(catal, xc("CATALOG"), xc(entry), nullptr);
        if (!no_super_update) {
            super = xmlLoadSGMLSuperCatalog(superPath);
            if (super == nullptr) super = xmlNewCatalog(1);
            xmlACatalogAdd(super, xc("CATALOG"), xc(file), nullptr);
        }
    } else {
        // A catalog that did not load counts as a failed removal, through the same -1 path as an
        // entry that is not found.
        int ret = catal != nullptr ? xmlACatalogRemove(catal, xc(entry)) : -1;
        if (ret < 0) {
            std::fprintf(stderr, "Failed to remove entry from %s\n", shown(file));
            exit_value = 1;
        }
        // The super catalog drops its reference only when the removal leaves the catalog empty,
        // the case in which saveSgml deletes the file. Without noout the file stays on disk, so
        // the reference stays as well.
        if (!no_super_update && noout && catal != nullptr && idmapperIsEmpty(catal)) {
            super = xmlLoadSGMLSuperCatalog(superPath);
            if (super != nullptr) {
                ret = xmlACatalogRemove(super, xc(file));
                if (ret < 0) {
                    std::fprintf(stderr, "Failed to remove entry from %s\n", superPath);
                    exit_value = 1;
                }
            }
        }
    }
    if (noout) {
        // The super catalog must never name a catalog file that was not
        // written: it is updated only once the file itself is saved.
        bool saved = true;
        if (catal != nullptr && file != nullptr) saved = saveSgml(catal, file, exit_value);
        if (saved && !no_super_update && super != nullptr) saveSgml(super, superPath, exit_value);
    } else if (catal != nullptr) {
        xmlACatalogDump(catal, stdout);
    }
    xmlFreeCatalog(catal);
    xmlFreeCatalog(super);
}

// Walks the command line again to apply the additions and removals in the order given, since the
// option pass in main only counted them. A failure sets exit_value but does not stop the
// operations after it.
void batch(int argc, char **argv, int &exit_value) {
    for (int j = 1; j < argc; j++) {
        if (std::strcmp(argv[j], "-") == 0) break;
        if (argv[j][0] != '-' || !(isAdd(argv[j]) || isDel(argv[j]))) continue;
        const bool adding = isAdd(argv[j]);
        if (sgml) {
            sgmlOperation(adding, argAt(argc, argv, j + 1), argAt(argc, argv, j + 2), exit_value);
            j += 2;
        } else if (adding) {
            const char *type = argAt(argc, argv, j + 1);
            const char *orig = argAt(argc, argv, j + 2);
            const char *replace = argAt(argc, argv, j + 3);
            int ret;
            // An absent or empty third operand selects the two-operand form: "--add T V ''" passes
            // V as the replacement with a null original, while "--add T A B" passes A as the
            // original and B as the replacement.
            if (replace == nullptr || replace[0] == 0)
                ret = idmapperAdd(xc(type), nullptr, xc(orig));
            else
                ret = idmapperAdd(xc(type), xc(orig), xc(replace));
            if (ret != 0) {
                std::printf("add command failed\n");
                exit_value = 3;
            }
            // Skips the operands; the loop's own increment then steps to the next option. With
            // "--add" at j = 2, the operands are 3 to 5 and the scan resumes at 6.
            j += 3;
        } else {
            const char *value = argAt(argc, argv, j + 1);
            int ret = idmapperRemove(xc(value));
            if (ret < 0) {
                std::fprintf(stderr, "Failed to remove entry %s\n", shown(value));
                exit_value = 1;
            }
            j += 1;
        }
    }
}

// Resolves each argument after the catalog name, which is at index i on entry. Text that does not
// parse as a URI is tried as a public identifier, the rest as a system identifier and then as a
// URI.
void lookups(int argc, char **argv, int i, int &exit_value) {
    for (i++; i < argc; i++) {
        const char *arg = argv[i];
        xmlURIPtr uri = xmlParseURI(arg);
        if (uri == nullptr) {
            xmlChar *ans = idmapperResolvePublic(xc(arg));
            if (ans == nullptr) {
                std::printf("No entry for PUBLIC %s\n", arg);
                exit_value = 4;
            } else {
                printAnswer(ans);
            }
            continue;
        }
        xmlFreeURI(uri);
        xmlChar *ans = idmapperResolveSystem(xc(arg));
        if (ans != nullptr) {
            printAnswer(ans);
            continue;
        }
        // A system miss is reported but leaves exit_value alone, because the URI lookup may still
        // answer; 4 is set only when both fail.
        std::printf("No entry for SYSTEM %s\n", arg);
        ans = idmapperResolveURI(xc(arg));
        if (ans != nullptr) {
            printAnswer(ans);
        } else {
            std::printf("No entry for URI %s\n", arg);
            exit_value = 4;
        }
    }
}

// Writes the default catalog over filename when noout is set and a name is known; otherwise the
// dump goes to standard output.
void finalSave(int &exit_value) {
    if (noout && filename != nullptr && filename[0] != 0) {
        FILE *out = std::fopen(filename, "w");
        if (out == nullptr) {
            std::fprintf(stderr, "could not open %s for saving\n", filename);
            exit_value = 2;
            noout = 0;
            return;
        }
        idmapperDump(out);
        std::fclose(out);
        return;
    }
    idmapperDump(stdout);
}

}  // namespace

// Exit status: 1 for bad usage or a failed removal, 2 for a file that could not be opened for
// saving, 3 for a failed addition, 4 for an unresolved lookup. A later failure overwrites the
// status of an earlier one.
int main(int argc, char **argv) {
    int exit_value = 0;
    int i;
    if (argc <= 1) {
        usage(argv[0]);
        return 1;
    }
    xmlCheckVersion(TESSEL_VERSION);

    for (i = 1; i < argc; i++) {
        const char *a = argv[i];
        // Options end at the first plain argument or a lone "-".
        if (std::strcmp(a, "-") == 0 || a[0] != '-') break;
        if (std::strcmp(a, "-verbose") == 0 || std::strcmp(a, "-v") == 0 ||
            std::strcmp(a, "--verbose") == 0) {
            verbose++;
            idmapperSetDebug(verbose);
        } else if (is(a, "-noout", "--noout")) {
            noout = 1;
        } else if (is(a, "-shell", "--shell")) {
            shell++;
            noout = 1;
        } else if (is(a, "-sgml", "--sgml")) {
            sgml++;
        } else if (is(a, "-create", "--create")) {
            create++;
        } else if (is(a, "-convert", "--convert")) {
            convert++;
        } else if (is(a, "-no-super-update", "--no-super-update")) {
            no_super_update++;
        } else if (isAdd(a)) {
            // The operand count depends on sgml as set so far, so "--sgml" has to come before the
            // additions and removals it applies to.
            i += sgml ? 2 : 3;
            add++;
        } else if (isDel(a)) {
            i += sgml ? 2 : 1;
            del++;
        } else {
            std::fprintf(stderr, "Unknown option %s\n", a);
            usage(argv[0]);
            return 1;
        }
    }

    // Second pass: finds the catalog name, the first plain argument that is not an operand of an
    // addition or removal. It leaves i on that name, which is where lookups starts from.
    for (i = 1; i < argc; i++) {
        if (isAdd(argv[i])) {
            i += sgml ? 2 : 3;
            continue;
        }
        if (isDel(argv[i])) {
            // Missing operands are caught before anything is changed. For "--sgml --del cat", i is
            // 2 and argc is 4, so i + 2 reaches argc and the program stops with the usage text.
            if (i + 1 >= argc || (sgml && i + 2 >= argc)) {
                std::fprintf(stderr, "No catalog entry specified to remove from\n");
                usage(argv[0]);
                return 1;
            }
            i += sgml ? 2 : 1;
            continue;
        }
        if (argv[i][0] == '-') continue;
        filename = argv[i];
        int ret = xmlLoadCatalog(filename);
        if (ret < 0 && create) idmapperAdd(xc("catalog"), xc(filename), nullptr);
        break;
    }

    // Conversion comes before the batch, so it works on the catalog as loaded, without the
    // additions and removals still to come.
    if (convert) idmapperConvert();

    // Additions and removals take precedence: with either present, neither the shell nor the
    // lookups run.
    if (add || del)
        batch(argc, argv, exit_value);
    else if (shell)
        usershell();
    else if (filename != nullptr)
        lookups(argc, argv, i, exit_value);

    // SGML operations save their own files in sgmlOperation, so only the default catalog is
    // written here.
    if (!sgml && (add || del || create || convert)) finalSave(exit_value);

    xmlCleanupParser();
    xmlMemoryDump();
    return exit_value;
}
