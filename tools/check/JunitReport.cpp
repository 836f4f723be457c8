/*
 * Turns a finished run into a JUnit XML file with one suite that holds one testcase per result, in
 * the order of the results. The suite's failure and skip counts and its time come from the
 * summary, while the test count is the size of the result list, so both arguments must describe
 * the same run. The tree is built in memory and reaches the disk only in the final save.
 */
#include <tinyxml2.h>

#include <cerrno>
#include <cstring>

#include "tools/check/Report.h"

namespace earshot {
namespace check {

namespace {

constexpr char kSuiteName[] = "earshot check-module";
constexpr char kClassName[] = "check-module";

}  // namespace

bool writeJunitReport(const std::string& path, const std::vector<CheckResult>& results,
                      const Summary& summary, std::string* error) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    // NewElement makes the document the owner of the node, so nothing is freed here; a node
    // appears in the output only once it is inserted under a parent.
    tinyxml2::XMLElement* suites = document.NewElement("testsuites");
    document.InsertEndChild(suites);
    tinyxml2::XMLElement* suite = document.NewElement("testsuite");
    suites->InsertEndChild(suite);
    suite->SetAttribute("name", kSuiteName);
    suite->SetAttribute("tests", static_cast<int>(results.size()));
    suite->SetAttribute("failures", summary.failed);
    // Fixed at 0 because the switch below writes no error element for any outcome.
    suite->SetAttribute("errors", 0);
    suite->SetAttribute("skipped", summary.skipped);
    suite->SetAttribute("time", summary.seconds);
    for (const CheckResult& result : results) {
        tinyxml2::XMLElement* testCase = document.NewElement("testcase");
        suite->InsertEndChild(testCase);
        testCase->SetAttribute("classname", kClassName);
        testCase->SetAttribute("name", result.check->name);
        testCase->SetAttribute("time", result.verdict.seconds);
        const char* message = result.verdict.message.c_str();
        switch (result.verdict.outcome) {
            case Outcome::kPass: {
                // What the check exercised, when it says.
                if (result.verdict.message.empty()) break;
                tinyxml2::XMLElement* output = document.NewElement("system-out");
                output->SetText(message);
                testCase->InsertEndChild(output);
                break;
            }
            case Outcome::kFail: {
                tinyxml2::XMLElement* failure = document.NewElement("failure");
                failure->SetAttribute("message", message);
                failure->SetText(message);
                testCase->InsertEndChild(failure);
                break;
            }
            case Outcome::kSkip: {
                tinyxml2::XMLElement* skipped = document.NewElement("skipped");
                skipped->SetAttribute("message", message);
                testCase->InsertEndChild(skipped);
                break;
            }
            // JUnit has no element for a warning, so the testcase counts as passed and the prefix
            // tells its text from a pass's: a message of "slow" is written as "WARN: slow".
            case Outcome::kWarn: {
                tinyxml2::XMLElement* output = document.NewElement("system-out");
                output->SetText((std::string("WARN: ") + message).c_str());
                testCase->InsertEndChild(output);
                break;
            }
        }
    }
    if (document.SaveFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        *error = "cannot write the JUnit report " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace check
}  // namespace earshot
