// Shared by the reader and writer sources of this layer only.
#ifndef PLATFORM_AXIOM_AXIOM_INTERNAL_H_
#define PLATFORM_AXIOM_AXIOM_INTERNAL_H_

namespace axiom_layer {
// libxml2 wants its parser initialised once before threads use it.
void InitLibxml();
}

#endif
