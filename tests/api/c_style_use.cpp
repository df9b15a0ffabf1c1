// Uses the public interface the way a C program would: plain structs, free
// functions, library-owned strings released with xmlFree.
#include <gtest/gtest.h>

#include <tessel/globals.h>
#include <tessel/version.h>
#include <tessel/xmlmemory.h>
#include <tessel/xmlstring.h>

TEST(CStyleUse, StringsComeFromTheInstalledAllocator) {
    xmlChar *s = xmlStrdup(BAD_CAST "tessel");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(xmlStrlen(s), 6);
    xmlFree(s);
}

TEST(CStyleUse, VersionStringMatchesTheBuiltInterface) {
    const char *const *v = __xmlParserVersion();
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(*v, TESSEL_VERSION_STRING);
    xmlCheckVersion(TESSEL_VERSION);
}
