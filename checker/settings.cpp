// docprobe: the run settings with their start-of-run defaults.
#include "docprobe.h"

int shell = 0;
int debugent = 0;
int debug = 0;
int maxmem = 0;
int copy = 0;
int noent = 0;
int noout = 0;
int nowrap = 0;
int format = 0;
const char *output = nullptr;
int compress = 0;
int valid = 0;
int postvalid = 0;
const char *dtdvalid = nullptr;
const char *dtdvalidfpi = nullptr;
const char *relaxng = nullptr;
const char *schema = nullptr;
const char *schematron = nullptr;
int repeat = 0;
int insert = 0;
int html = 0;
int xmlout = 0;
int htmlout = 0;
int push = 0;
int pushsize = 4096;
int memory = 0;
int testIO = 0;
const char *encoding = nullptr;
int xinclude = 0;
int dtdattrs = 0;
int loaddtd = 0;
int progresult = DOCPROBE_RETURN_OK;
int timing = 0;
int generate = 0;
int dropdtd = 0;
int catalogs = 0;
int nocatalogs = 0;
int canonical = 0;
int canonical_11 = 0;
int exc_canonical = 0;
int stream = 0;
int walker = 0;
int chkregister = 0;
int nbregister = 0;
int sax1 = 0;
const char *pattern = nullptr;
const char *xpathquery = nullptr;
int options = DOCPROBE_DEFAULT_OPTIONS;
int sax = 0;
xmlChar *paths[MAX_PATHS + 1] = {};
int nbpaths = 0;
int load_trace = 0;
xmlExternalEntityLoader defaultEntityLoader = nullptr;

// What the run compiles once (the driver frees it at the end), and the
// pattern's stream matcher of the document being read.
xmlSchematronPtr wxschematron = nullptr;
xmlRelaxNGPtr relaxngschemas = nullptr;
xmlSchemaPtr wxschemas = nullptr;
xmlPatternPtr patternc = nullptr;
xmlStreamCtxtPtr patstream = nullptr;
