// Turns the interrupt and termination signals into an orderly stop of the node: the handler
// sets the application manager's exit flag and wakes its reactor. The abort signal is caught
// and ignored.
#ifndef ORX_SERVICE_ORX_SIGNAL_HANDLER_H_
#define ORX_SERVICE_ORX_SIGNAL_HANDLER_H_

#include "orx/base/orx_export.h"

#include <ace/Event_Handler.h>
#include <ace/Signal.h>

class ACE_Reactor;

class ORX_API CSignalHandler : public ACE_Event_Handler {
public:
    CSignalHandler() {}

    // Registers this handler with the reactor (the node's main reactor when null) for SIGINT,
    // SIGABRT and SIGTERM. 0, or -1 when a registration fails.
    int RegistSignals(ACE_Reactor *reactor = nullptr);

    int handle_signal(int signum, siginfo_t * = nullptr, ucontext_t * = nullptr) override;

private:
    ACE_Sig_Action m_sigAction;
};

#endif
