// ModelCatalogue: the models `earshot serve` offers, read once at start from the files given
// (--model) or every model file in a folder (--model-dir), each with the name clients know it by
// and the load request the server gives the service for it. Read-only once built, so any thread
// may read it while the server runs.
#ifndef EARSHOT_TOOLS_SERVE_MODEL_CATALOGUE_H
#define EARSHOT_TOOLS_SERVE_MODEL_CATALOGUE_H

#include <string>
#include <vector>

#include "tools/support/ModelRequest.h"

namespace earshot {
namespace serve {

struct CatalogueModel {
    // The file's name without its extension: the reference model format carries no name of its
    // own.
    std::string name;
    std::string path;
    tool::ModelRequest request;
    std::vector<std::string> languages;  // The phrases' locales, each once, in phrase order.
    std::vector<std::string> phrases;    // The phrases' texts; empty for a generic model.
};

class ModelCatalogue {
  public:
    // Adds the model in the file at path. False with *error naming the file when it cannot be
    // read, is not a model, or its name is taken already.
    bool addFile(const std::string& path, std::string* error);

    // Adds every model file in dir, in name order. Files that are not models are left out and
    // named in *skipped (with the reason). False with *error when dir cannot be read, holds no
    // model, or two models would share a name.
    bool addDirectory(const std::string& dir, std::vector<std::string>* skipped,
                      std::string* error);

    const std::vector<CatalogueModel>& models() const { return mModels; }

    // The model named name, or null.
    const CatalogueModel* find(const std::string& name) const;

  private:
    // Adds model unless another has its name already; false with *error naming both files then.
    bool add(CatalogueModel model, std::string* error);

    std::vector<CatalogueModel> mModels;
};

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_MODEL_CATALOGUE_H
