// Info: the server's answer to `describe`: one wake program, earshot, whose models are the
// catalogue's. Every field a client of the protocol reads of an info message is present, the
// services earshot does not offer as empty lists.
#ifndef EARSHOT_TOOLS_SERVE_INFO_H
#define EARSHOT_TOOLS_SERVE_INFO_H

#include "tools/serve/Codec.h"
#include "tools/serve/ModelCatalogue.h"

namespace earshot {
namespace serve {

Message makeInfo(const ModelCatalogue& catalogue);

}  // namespace serve
}  // namespace earshot

#endif  // EARSHOT_TOOLS_SERVE_INFO_H
