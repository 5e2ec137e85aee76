// Sample node program. Until the node boot exists it only proves that orxcore links and logs.
#include "orx_log.h"

#include <cstdio>

int main()
{
    ORX_LOG_WARNING("orx_node: node boot not available yet");
    std::puts("orx_node: orxcore loaded");
    return 0;
}
