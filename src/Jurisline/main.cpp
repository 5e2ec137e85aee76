// The client's entry: start-up and the run loop with the main window (KVStartup.h). "--version"
// prints the bundle's version and leaves before the SDK is booted.
#include "Jurisline/KVStartup.h"
#include "Jurisline/UI/app/KVJurislineMainWindow.h"

int main(int argc, char *argv[])
{
    return kvClientMain(argc, argv, [] { return new KVJurislineMainWindow(); });
}
