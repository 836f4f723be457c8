/*
 * Registers three options that CLI11 writes straight into the caller's ModelSourceOptions, and
 * links them so that the parse itself rejects an incomplete combination. A missing file or an
 * unknown kind is refused there too.
 */
#include "tools/support/ModelDataOptions.h"

#include "tools/support/OptionChecks.h"

namespace earshot {
namespace tool {

CLI::Option* declareModelData(CLI::App* command, ModelSourceOptions* source) {
    CLI::Option* modelData =
        command
            ->add_option("--model-data", source->modelData,
                         "a device's own model data, loaded as it is (instead of --model)")
            ->check(CLI::ExistingFile);
    CLI::Option* kind = command
                            ->add_option("--kind", source->kind,
                                         "the type of --model-data's model: generic or keyphrase")
                            ->check(oneOf({kKindGeneric, kKindKeyPhrase}))
                            ->needs(modelData);
    // The other half of the mutual need, set only now because the kind option has to exist first.
    modelData->needs(kind);
    command
        ->add_option("--phrase", source->phrases,
                     "a phrase of --model-data's key-phrase model, ID:TEXT:LOCALE[:USERS]; "
                     "repeat for several")
        ->needs(modelData);
    return modelData;
}

}  // namespace tool
}  // namespace earshot
