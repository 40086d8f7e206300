// Stand-in until the RealMedia encoder exists: no encoder can be made.
#include "CMediaEncoder.h"

CMediaEncoder* CreateRealMediaEncoder()
{
    return nullptr;
}
