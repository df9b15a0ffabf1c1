// Running the built idmapper in a scratch directory with given arguments
// and standard input, and collecting what it printed.
#ifndef TESSEL_TESTS_CLI_IDMAPPER_RUN_H
#define TESSEL_TESTS_CLI_IDMAPPER_RUN_H

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace idmtest {

struct Result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, -1 when the program did not exit normally
};

// Runs idmapper (argv[0] = "idmapper") in dir. The environment is the
// test's own without the catalog variables, with IDMAPPER_SUPER_CATALOG
// pointing at dir/super so no case touches the machine's super catalog,
// plus env.
Result run(const std::filesystem::path &dir, const std::vector<std::string> &args,
           const std::string &input,
           const std::vector<std::pair<std::string, std::string>> &env = {});

std::string readFile(const std::filesystem::path &p);

}  // namespace idmtest

#endif
