// Shared by the reader and writer sources of this layer only.
#ifndef ORX_PLATFORM_AXIOM_INTERNAL_H
#define ORX_PLATFORM_AXIOM_INTERNAL_H

namespace axiom_layer {
// libxml2 wants its parser initialised once before threads use it.
void InitLibxml();
}

#endif
