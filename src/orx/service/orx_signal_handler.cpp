/*
 * Asks the application manager to end the node on SIGINT or SIGTERM, by setting its exit flag and
 * then waking its reactor; SIGABRT is registered too but changes nothing.
 */
#include "orx/service/orx_signal_handler.h"

#include <ace/Reactor.h>
#include <ace/Signal.h>

#include <csignal>

#include "orx/orx_appmanager.h"

int CSignalHandler::RegistSignals(ACE_Reactor *reactor)
{
    if (!reactor) {
        COrxAppManager *app = COrxAppManager::Instance();
        if (!app)
            return -1;
        reactor = &app->GetReactor();
    }
    static const int signals[] = {SIGINT, SIGABRT, SIGTERM};
    for (int sig : signals) {
        if (reactor->register_handler(sig, this) == -1)
            return -1;
    }
    return 0;
}

int CSignalHandler::handle_signal(int signum, siginfo_t *, ucontext_t *)
{
    // Holds back the three signals until the return, so a second one cannot interrupt this call.
    ACE_Sig_Set blocked;
    blocked.sig_add(SIGINT);
    blocked.sig_add(SIGABRT);
    blocked.sig_add(SIGTERM);
    ACE_Sig_Guard guard(&blocked);

    if (signum != SIGINT && signum != SIGTERM)
        return 0;
    COrxAppManager *app = COrxAppManager::Instance();
    if (!app)
        return 0;
    // Set before the wake-up, so the woken loop finds it.
    app->SetAppExited();
    // Only a flag and a notification: this may run inside the signal's own context.
    app->GetReactor().notify(nullptr, ACE_Event_Handler::EXCEPT_MASK, nullptr);
    return 0;
}
