/*
 * Holds the checks as one constant table and derives lookup, help text and Markdown from it. Each
 * row joins a name, two sentences for readers and the function that does the work, which the child
 * process calls through the row's body pointer. checkTable builds the table on first use, and the
 * other functions go through it rather than keep a list of their own, so a row added or moved
 * there shows up in each of them. Nothing here runs a check or changes state after the table is
 * built.
 */
#include "tools/check/CheckTable.h"

#include "tools/check/CheckBodies.h"

namespace earshot {
namespace check {

// Returns a reference to a table that lives until the process ends, so callers may keep pointers
// to its rows. The first call builds it; C++ makes that initialisation happen once even if several
// threads arrive together.
const std::vector<Check>& checkTable() {
    // Rows are filled by position: name, what, how, body. The middle two have the same type, so
    // swapping them still compiles and puts each text in the other's column. Row order is run
    // order, and some texts lean on it: load.keyphrase says "the same" and means the load.generic
    // row above it. A version limit such as "from version 0x0102" is plain text here, as a row has
    // no field for it. A check that waits --seconds more than twice also needs a larger
    // kTimedPhases in ChildRunner.cpp, whose budget with the default options is 2 * 2000 + 30000 +
    // 10000 = 44000 ms.
    static const std::vector<Check> table = {
        {"module.record",
         "the loader finds the module symbol: module tag, id \"sound_trigger\", a methods table "
         "with open",
         "binds the module as the service does and reads its record", checkModuleRecord},
        {"device.open",
         "open returns 0 and stores a device with the device tag, a version from 0x0100 to "
         "0x0103, common.module pointing at the module, close and every operation present, "
         "stop_all_recognitions present from 0x0101 on (present below it: WARN)",
         "opens the device \"sound_trigger_hw_if\" and reads its table", checkDeviceOpen},
        {"properties",
         "get_properties returns 0 on a zeroed record, terminates implementor and description "
         "inside their 64 bytes, reports max_sound_models of 1 or more, recognition_modes not 0 "
         "and a uuid not all zero, and touches nothing outside the record, during the call or "
         "after it",
         "lends a zeroed record that ends against an unreadable guard page and becomes "
         "unreadable itself when the call returns",
         checkProperties},
        {"load.generic",
         "a generic model loads with 0 and a handle (0: WARN), two loads get different "
         "handles, unload returns 0, and an unknown handle given to unload, start and stop "
         "gets a negative error number",
         "loads the --model generic model or the built-in one twice, unloads both, then calls "
         "with a handle the device never gave",
         checkLoadGeneric},
        {"load.keyphrase", "the same for a key-phrase model",
         "as load.generic, with the --model key-phrase model or the built-in one",
         checkLoadKeyphrase},
        {"blocks.lent",
         "the module keeps no pointer into the model and configuration blocks it was lent",
         "lends every block on pages that become unreadable the moment the call returns, and "
         "names the block and the call when a later touch faults",
         checkBlocksLent},
        {"callbacks.window",
         "every callback comes after its load returned 0 and before its unload returned, none "
         "after close; a model event carries the stored handle; a recognition event's type "
         "matches its model, its data lies after the record within 1 MiB, num_phrases and "
         "num_levels are at most 10, and a phrase event names only its model's phrases and their "
         "users",
         "runs a recognition of the first model the module takes (key-phrase, else generic; the "
         "reference device listens to the bundled recording) for --seconds, starting it again "
         "after each recognition, and waits up to --timeout-ms more for a first callback; SKIP "
         "when none comes",
         checkCallbacksWindow},
        {"recognition.control",
         "start, stop and start again succeed; a second start without a stop and a stop "
         "without a start neither crash nor hang; unload while recognising returns 0 and no "
         "callback comes after it",
         "drives the first model the module takes through those calls in that order",
         checkRecognitionControl},
        {"recognition.phrases",
         "a key-phrase start naming the model's phrases (each one's id, recognition modes, "
         "confidence level and user levels) returns 0, with one phrase of one user and with as "
         "many as max_key_phrases and max_users allow, and its events name only the model's "
         "phrases and their users",
         "starts the key-phrase model with one phrase's extra, then the built-in model widened "
         "to the device's limits (or the --model or --model-data one) with every phrase's, "
         "waiting up to --seconds for an event each time; SKIP when the module takes no "
         "key-phrase model",
         checkRecognitionPhrases},
        {"concurrency",
         "calls from several threads at once, while callbacks arrive, neither crash nor hang; a "
         "stop_recognition called from the model's own recognition callback returns",
         "for --seconds, three threads load, start, stop and unload models of their own while a "
         "fourth model's callback stops its own recognition",
         checkConcurrency},
        {"close",
         "close returns with no thread the module started left behind and no callback after it",
         "counts the process's threads before open and after close, with a recognition of the "
         "first model the module takes running at close",
         checkClose},
        {"leaks",
         "1000 load and unload cycles grow the heap by no more than 64 bytes a cycle (WARN, "
         "with the growth per cycle)",
         "measures the heap in use before and after the cycles of the first model the module takes",
         checkLeaks},
        {"state.query",
         "from version 0x0102: get_model_state during a recognition returns 0 and is answered "
         "through the model's recognition callback by an event of status 3 "
         "(RECOGNITION_STATUS_GET_STATE_RESPONSE) with the stored handle, and no answer comes "
         "after unload returned",
         "starts a recognition, asks for its state and waits up to --timeout-ms for the answer, "
         "then asks again and stops and unloads at once",
         checkModelState},
        {"parameters",
         "from version 0x0103: MODEL_PARAMETER_INVALID is refused by set_parameter, "
         "get_parameter and query_parameter; the range query_parameter gives for "
         "MODEL_PARAMETER_THRESHOLD_FACTOR has its ends and middle taken by set_parameter and "
         "read back by get_parameter, and the values just outside it refused (no range: SKIP)",
         "calls the three operations on a loaded model", checkParameters},
        {"properties.extended",
         "from version 0x0103: get_properties_extended gives a record whose header has a "
         "version of 0x0103 or later and a size from the 1.3 record's to 64 KiB, and whose "
         "supported_model_arch is terminated inside its 64 bytes (no record: SKIP)",
         "reads the record the device gives", checkExtendedProperties},
        {"start.extended",
         "from version 0x0103: start_recognition_extended returns 0 for a 1.3 record asking no "
         "capability and reads the record only within the size its header gives, and only "
         "during the call",
         "lends the record on pages that end where it does and become unreadable when the call "
         "returns",
         checkExtendedStart},
    };
    return table;
}

// Scans the rows in order and returns a pointer into the table, which the caller must not free.
// Names must match whole and in case: "load.generic" is found, while "load" and "Load.generic"
// give null.
const Check* findCheck(const std::string& name) {
    for (const Check& check : checkTable()) {
        // Comparing a std::string with a char pointer compares the characters, not the addresses.
        // The loop variable is a reference, so the address returned is that of the table's row and
        // not of a copy that ends with the loop.
        if (name == check.name) return &check;
    }
    return nullptr;
}

// Builds the text afresh on each call from name and what, leaving out how. The load.keyphrase row,
// for example, becomes "  load.keyphrase: the same for a key-phrase model".
std::string checksHelp() {
    std::string text = "Checks, in the order they run:\n";
    for (const Check& check : checkTable()) {
        // The name is made a std::string first because two char pointers cannot be joined with a
        // plus sign.
        text += "  " + std::string(check.name) + ": " + check.what + "\n";
    }
    return text;
}

// Writes a header row, the separator row Markdown needs beneath it, and then one row of three
// cells for each check.
std::string checksMarkdown() {
    std::string text = "| check | passes when | how |\n|---|---|---|\n";
    for (const Check& check : checkTable()) {
        // The texts go in unescaped, so a row's strings must hold no vertical bar or line break:
        // the first would start an extra cell and the second would end the table row early.
        text += "| `" + std::string(check.name) + "` | " + check.what + " | " + check.how + " |\n";
    }
    return text;
}

}  // namespace check
}  // namespace earshot
