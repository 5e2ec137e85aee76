/* A host of the SDK's flat C face, written in C, for the flat-layer tests. One "key values"
 * line per result on stdout.
 *   flat_host layout        the size and field offsets of each flat structure as C lays them out
 *   flat_host local         answers of the booted SDK that need no server, then "end"
 *   flat_host login <port>  logs in to a server on 127.0.0.1 through the flat face, prints every
 *                           callback as "cb <type> <seq> <thread> <user> <json>", and once the
 *                           login reply came makes the flat calls that send requests to the
 *                           server ("sent <name> <result>"); ends after 60 s at most. */
#include "qvf/sdk/kvplayer_sdk/kvplayer_sdk_flat.h"

#include "tests/qvf/sdk/kvplayer_sdk/flat_layout.h"

#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static pthread_t g_main;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cond = PTHREAD_COND_INITIALIZER;
static int g_loggedIn;
static int g_userMark;

static void OnReply(int msgType, int seqNo, const char *json, void *user)
{
    pthread_mutex_lock(&g_lock);
    printf("cb %d %d %s %s %s\n", msgType, seqNo, pthread_equal(pthread_self(), g_main) ? "host" : "other",
           user == &g_userMark ? "mine" : "foreign", json);
    fflush(stdout);
    if (msgType == 54003) {
        g_loggedIn = 1;
        pthread_cond_broadcast(&g_cond);
    }
    pthread_mutex_unlock(&g_lock);
}

static void Sent(const char *name, int result)
{
    pthread_mutex_lock(&g_lock);
    printf("sent %s %d\n", name, result);
    fflush(stdout);
    pthread_mutex_unlock(&g_lock);
}

#define KVP_LAYOUT_PRINT(type, field) printf(" %zu %zu", sizeof(type), offsetof(type, field));

static int Layout(void)
{
    printf("layout");
    KVP_FLAT_LAYOUT(KVP_LAYOUT_PRINT)
    printf("\nend\n");
    return 0;
}

static int Local(void)
{
    int a = _GetSeqNo();
    int b = _GetSeqNo();
    printf("seq %d %d\n", a, b);
    for (int type = 0; type <= 1; ++type) {
        for (int level = 0; level <= 3; ++level) {
            SCapParameters words;
            memset(&words, 0x55, sizeof words);
            int rc = _GetDefaultCaptureParams(type, level, &words);
            printf("preset %d %d %d", type, level, rc);
            for (int i = 0; i < 47; ++i)
                printf(" %d", words.nWord[i]);
            printf("\n");
        }
    }
    printf("nullpreset %d\n", _GetDefaultCaptureParams(0, 0, NULL));
    const char *cameras = NULL;
    int rc = _GetCameraList(&cameras);
    printf("cameras %d %s\n", rc, cameras ? cameras : "(null)");
    printf("speed0 %d\n", _SetMultiPlaybackSpeed(0));
    a = _StartMultiPlayback(NULL, 0);
    b = _StartMultiPlayback(NULL, -1);
    printf("emptymulti %d %d\n", a, b);
    a = _GetPlaySession();
    b = _GetPlaySession();
    printf("session %d %d\n", a, b);
    printf("service %d\n", _GetCurrentServiceType());
    printf("capture %d %d\n", _IsCaptureStarted() ? 1 : 0, _GetCurrentCaptureMediaFlag());
    /* No LAN service in this node: the hand-over fails. */
    printf("lan %d\n", _StartSearchLanCaptureDevice() ? 1 : 0);
    printf("stopall %d\n", _StopAllPlay());
    printf("end\n");
    fflush(stdout);
    _exit(0);
}

static int Login(int port)
{
    _SetCBFunc(&OnReply, &g_userMark);
    int seq = _GetSeqNo();
    Sent("Regist", _Regist(seq, "u-1", "Alice", "127.0.0.1", port, 2, 1));

    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 30;
    pthread_mutex_lock(&g_lock);
    while (!g_loggedIn && pthread_cond_timedwait(&g_cond, &g_lock, &until) == 0)
        ;
    pthread_mutex_unlock(&g_lock);

    /* Null texts inside structures arrive empty; counts of 0 and below give empty lists. */
    SSimpleUserInfo users[2] = {{NULL, "u2"}, {"d3", "u3"}};
    Sent("SendDataToMutilUser", _SendDataToMutilUser(101, "hello", 1, users, 2));
    Sent("SetUserFriend", _SetUserFriend(102, users, 0));
    Sent("SetUserFriend", _SetUserFriend(103, users, -1));
    STrunkChannelUserInfo member = {"d4", "u4", NULL, 2, 1};
    Sent("InviteUserTrunkChannel", _InviteUserTrunkChannel(104, "tc", 42, &member, 1));
    Sent("KickoutTrunkChannel", _KickoutTrunkChannel(105, "tc", 42, NULL, 0));
    Sent("JoinTrunkChannel", _JoinTrunkChannel(106, "tc", 42, 3));
    Sent("SendNetworkMessage", _SendNetworkMessage(60001, 107, "{\"a\":1}"));
    sleep(60);
    _exit(2);
}

int main(int argc, char **argv)
{
    g_main = pthread_self();
    if (argc == 2 && strcmp(argv[1], "layout") == 0)
        return Layout();
    if (argc == 2 && strcmp(argv[1], "local") == 0)
        return Local();
    if (argc == 3 && strcmp(argv[1], "login") == 0)
        return Login(atoi(argv[2]));
    fprintf(stderr, "usage: flat_host layout | local | login <port>\n");
    return 64;
}
