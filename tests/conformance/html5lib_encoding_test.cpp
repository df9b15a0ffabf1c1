// The html5lib encoding suite: the encoding the sniffing (byte order mark,
// meta prescan, default) chooses for each case, against the committed results.
#include <gtest/gtest.h>
#include <tessel/HTMLparser.h>

#include <strings.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "html5lib_support.h"
#include "xmlts_results.h"

// Replays the #data/#encoding pairs of three .dat files through htmlSniffEncodingForTest and
// records whether the name it returns equals the expected one, ignoring case. A line reader keeps
// the current section, input and expected name in locals shared with the finish lambda, which
// closes a case when the next #data line or the end of the file arrives. Outcomes from the three
// files gather in one list that is reported once at the end.
TEST(Html5libEncoding, Sniffing) {
    std::filesystem::path dir = html5lib::suiteDir() / "encoding";
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "html5lib-tests not found";
    std::vector<xmlts::Outcome> outcomes;
    for (const char *name : {"tests1.dat", "tests2.dat", "test-yahoo-jp.dat"}) {
        std::ifstream in(dir / name, std::ios::binary);
        std::string line, section, data, want;
        int index = 0;
        auto finish = [&]() {
            // An empty section means no #data line has been seen yet, so there is no case to
            // record.
            if (section.empty()) return;
            // The newline after the last data line belongs to the file format, not to the input:
            // "a" is collected as "a\n" and sniffed as one byte.
            if (!data.empty() && data.back() == '\n') data.pop_back();
            ++index;
            const char *got = htmlSniffEncodingForTest(data.data(), static_cast<int>(data.size()));
            bool pass = got != nullptr && strcasecmp(got, want.c_str()) == 0;
            std::string id =
                std::filesystem::path(name).stem().string() + ":" + std::to_string(index);
            outcomes.push_back({id, "encoding", name, pass,
                                std::string("got ") + (got ? got : "(null)") + " want " + want});
            data.clear();
            want.clear();
        };
        while (std::getline(in, line)) {
            if (line == "#data") {
                finish();
                section = "data";
                continue;
            }
            if (line == "#encoding") {
                section = "encoding";
                continue;
            }
            if (section == "data") data += line + "\n";
            if (section == "encoding" && !line.empty() && want.empty()) want = line;
        }
        finish();
    }
    xmlts::reportOutcomes(outcomes, "html5lib_encoding.txt", "html5lib encoding sniffing");
}
