// The end of a round of the client's window loop (Jurisline/KVStartup.h): the per-login state
// goes before the next login. Model state only, so a program without windows runs it alike.
// GUI thread.
#ifndef JURISLINE_KVROUNDCLEANUP_H_
#define JURISLINE_KVROUNDCLEANUP_H_

// Between rounds: server configuration, chat state, per-user database, speech client, capture
// and the SDK login.
void kvCleanUpAfterRound();

#endif // JURISLINE_KVROUNDCLEANUP_H_
