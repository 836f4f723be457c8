/*
 * Fills the catalogue from model files and looks models up by name. Both addFile and addDirectory
 * read a file into a local CatalogueModel with readModel and hand it to add, the one place that
 * appends to mModels and so keeps names unique. A model that fails to read never reaches the
 * catalogue.
 */
#include "tools/serve/ModelCatalogue.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace earshot {
namespace serve {

namespace fs = std::filesystem;

namespace {

bool readModel(const std::string& path, CatalogueModel* model, std::string* error) {
    if (!tool::readModelRequest(path, &model->request, error)) return false;
    // Only the last extension goes: "hey.v2.bin" is named "hey.v2", while "hey.a" and "hey.b"
    // would both be "hey" and clash in add.
    model->name = fs::path(path).stem().string();
    model->path = path;
    for (const auto& t : model->request.model.templates) {
        if (!model->request.isPhrase) break;
        model->phrases.push_back(t.text);
        if (!t.locale.empty() && std::find(model->languages.begin(), model->languages.end(),
                                           t.locale) == model->languages.end()) {
            model->languages.push_back(t.locale);
        }
    }
    return true;
}

}  // namespace

bool ModelCatalogue::addFile(const std::string& path, std::string* error) {
    CatalogueModel model;
    if (!readModel(path, &model, error)) return false;
    return add(std::move(model), error);
}

bool ModelCatalogue::addDirectory(const std::string& dir, std::vector<std::string>* skipped,
                                  std::string* error) {
    std::error_code ec;
    std::vector<std::string> files;
    // If the folder cannot be opened the iterator is already at its end, so the loop does nothing
    // and ec is checked after it. Subfolders are not entered, and an entry whose type cannot be
    // read is left out.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::error_code typeError;
        if (entry.is_regular_file(typeError)) files.push_back(entry.path().string());
    }
    if (ec) {
        *error = "cannot read model folder " + dir + ": " + ec.message();
        return false;
    }
    // Folder iteration has no defined order; sorting fixes the order in which clients see the
    // models listed.
    std::sort(files.begin(), files.end());
    size_t before = mModels.size();
    for (const std::string& file : files) {
        CatalogueModel model;
        std::string why;
        if (!readModel(file, &model, &why)) {
            skipped->push_back(why);
            continue;
        }
        // Unlike an unreadable file, a clash of names ends the call, and the models added before
        // it stay in the catalogue.
        if (!add(std::move(model), error)) return false;
    }
    // Compared with the count at entry, so models added by earlier calls do not hide a folder that
    // gave none.
    if (mModels.size() == before) {
        *error = "no model file in " + dir;
        return false;
    }
    return true;
}

bool ModelCatalogue::add(CatalogueModel model, std::string* error) {
    if (const CatalogueModel* other = find(model.name)) {
        *error = "models " + other->path + " and " + model.path + " are both named \"" +
                 model.name + "\"";
        return false;
    }
    mModels.push_back(std::move(model));
    return true;
}

// The match is exact. The pointer leads into mModels, so a later add may invalidate it.
const CatalogueModel* ModelCatalogue::find(const std::string& name) const {
    for (const CatalogueModel& model : mModels) {
        if (model.name == name) return &model;
    }
    return nullptr;
}

}  // namespace serve
}  // namespace earshot
