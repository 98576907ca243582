// The instructions text the server hands to the assistant in its initialize
// reply: how the tools fit together, the units of sizes, colour and id forms.
#pragma once

#include <string>

namespace panelora {

// Twelve lines joined by line feeds, with no line feed at the end. Built once;
// the reference stays valid for the whole run.
const std::string& instructionsText();

}  // namespace panelora
